// The application's names for the input layer's event record and key codes:
// the window and the runs make and route `InputEvent`s as their own.
#pragma once

#include "input/input_event.hpp"

namespace kr::app {

using input::Button;
using input::EventType;
using input::InputEvent;
using input::kAlt;
using input::kCtrl;
using input::kShift;
using input::Modifier;
namespace key = input::key;

} // namespace kr::app
