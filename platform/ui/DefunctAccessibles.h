#pragma once
// The accessibility bus keeps accessible objects alive for a while after their widgets are gone
// (it leases what it has handed out). GTK's window and popover accessibles then answer a state
// query with nothing, or with a critical; this makes them answer "defunct", as other widgets'
// accessibles do. Called once, after the toolkit started.
void GuardDefunctAccessibles();
