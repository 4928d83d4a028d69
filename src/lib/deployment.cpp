/*
 * Returns the updater endpoint and key fixed at compile time; a default here applies only when the
 * build defines no value.
 */
#include "lib/manifest.hpp"

#ifndef VARZO_UPDATE_ENDPOINT
#define VARZO_UPDATE_ENDPOINT "https://update.varzo.app/updates/linux/latest.json"
#endif
#ifndef VARZO_UPDATER_PUBKEY
#define VARZO_UPDATER_PUBKEY ""
#endif

namespace app_lib {

UpdaterDeployment updater_deployment()
{
    return {VARZO_UPDATE_ENDPOINT, VARZO_UPDATER_PUBKEY};
}

}
