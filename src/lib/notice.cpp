/*
 * Picks the notice text by exact language code, so "de-AT" gets English; the returned views point
 * to string literals and stay valid.
 */
#include "lib/notice.hpp"

namespace app_lib {

std::string_view close_notice_body(std::string_view language)
{
    if (language == "zh")
        return "Varzo 仍在系统托盘中运行。点按托盘里的图标即可回来；要退出，请按 Ctrl+Q。";
    if (language == "de")
        return "Varzo läuft im Infobereich weiter. Ein Klick auf das Symbol dort holt es zurück. Zum Beenden Strg+Q "
               "drücken.";
    return "Varzo is still running in the system tray. Click its icon there to come back. To quit, press Ctrl+Q.";
}

}
