#pragma once
// Hands the skin packed by this build (build/skin.zip) to the UI layer, with the program's
// folder as the place for images beside it. False when the archive is missing or unreadable.
bool LoadBuiltSkin();
