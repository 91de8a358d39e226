// The warning sound of a faulty entry: the program's ErrVal.wav, played without waiting for it.
#pragma once

// Plays the sound, or restarts it when it is still playing; silent without the sound file or a
// sound device.
void PlayWarningSound();
