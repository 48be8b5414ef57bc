// The sound device, for the sound handles (sdl_sound.cpp): opened on a
// thread of its own, first after the game's first frame (or as soon as a
// sound must be played, or checked by the mixer, before that), so that
// loading the mixer and a sound server slow to answer, or never answering,
// hold up neither the first frame nor the game; and opened again whenever
// it goes away (a headset unplugged). The mixer's format is fixed, so
// decoded sounds suit any device.
#pragma once

#include "platform/sdl/mixer_library.h"

namespace platform::sdl {

// The mixer, for what runs only with a device open or once one has been.
const MixerLibrary& Mixer();

// InitPlatform: the device is to be opened, after the first frame.
void StartDevice();
// Begins opening the device unless that has begun. True when it begins now.
bool BeginDeviceIfNotBegun();
// Takes up a finished opening: the mixer open, or silence, said once.
// `wait`: first waits for it until a quarter of a second after it began.
// True when the device has just opened: the caller sets its sounds up on it.
bool SettleDevice(bool wait);
// The mixer is open on a device.
bool DeviceOpen();
// No audio driver or mixer at all: no sound for good.
bool DeviceGone();
// The open device has gone: closes the mixer and opens the system's default
// device again (the game goes on silently meanwhile).
void ReopenDevice();
// A device has been added: opens it when waiting for one.
void DeviceAdded();
// ShutdownPlatform, first: gives up an opening under way. True when the
// mixer is open (its channels are to be halted before the sounds are freed).
bool StopDeviceOpening();
// ShutdownPlatform, last: closes the mixer and forgets the device.
void CloseDevice();
// True after CloseDevice left an opening that never came back to itself.
bool DeviceLeftOpening();

}  // namespace platform::sdl
