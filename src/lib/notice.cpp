#include "lib/notice.hpp"

namespace app_lib {

std::string_view close_notice_body(std::string_view language)
{
    if (language == "zh")
        return "Varzo 仍在菜单栏中运行。点按菜单栏里的图标即可回来；要退出，请按 ⌘Q。";
    if (language == "de")
        return "Varzo läuft in der Menüleiste weiter. Ein Klick auf das Symbol dort holt es zurück. Zum Beenden ⌘Q drücken.";
    return "Varzo is still running in the menu bar. Click its icon there to come back. To quit, press ⌘Q.";
}

}
