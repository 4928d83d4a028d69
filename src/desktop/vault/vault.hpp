#pragma once
// The vault as other modules and the start-up see it: the shared state `VaultState` with the
// registry of workspaces (state.hpp) and the start-up that builds it (init.hpp).

#include "desktop/vault/init.hpp"
#include "desktop/vault/state.hpp"
