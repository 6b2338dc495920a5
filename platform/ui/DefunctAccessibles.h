#pragma once
// The accessibility bus keeps accessible objects alive for a while after their widgets are gone
// (it leases what it has handed out). Many of GTK's accessibles (windows, popovers, labels,
// buttons, entries, check menu items...) then answer a state query with nothing, and the bus's
// own code raises a critical on that; this makes every one of them answer "defunct", as the
// others do. Called once, after the toolkit started.
void GuardDefunctAccessibles();
