// Program entry; the start-up road is filled in by the application shell.
int main() { return 0; }
