#pragma once
// Hands the speech client this installation's identity before the main window builds its
// engine: the stored ad id, the edition's channel code and the 16-character machine id.
void SetUpSpeechIdentity();
