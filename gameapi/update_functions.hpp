// kr.update's controls over the updater: its published state as a table,
// pausing the download, starting a new run when the last one ended, and
// ending the run so that a staged update is put in place.
#pragma once

#include "gameapi/site_functions.hpp"
#include "site/updater.hpp"

#include <functional>

namespace kr::script {

struct UpdateContext {
    Host& host;
    kr::net::Updater& updater;
    // The settings the updater was started with at load.
    const kr::net::Updater::Settings& settings;
    // Updates are on when the load started the updater (an address and a
    // valid key); without them every control is inert.
    bool updatesOn = false;
    bool firstRun = false;
    RunKind run = RunKind::Windowed;
    // Ends the run after this frame and starts the program again.
    std::function<void()> restart = {};
};

// Offers state, pause, again and restart on kr.update, in that order.
void offerUpdate(UpdateContext& context);

} // namespace kr::script
