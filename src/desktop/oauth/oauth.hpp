#pragma once
// The state of the browser sign-in flows. Registered empty at start-up; the sign-in commands
// that fill it are not built yet and answer "notImplemented".

namespace app_lib::desktop::oauth {

class OAuth { };

}
