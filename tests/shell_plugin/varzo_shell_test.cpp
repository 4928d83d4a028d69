// The page-script plug-in: its shape, and its script run in Node against a small fake page.
#include "shell_plugin/varzo_shell.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include <unistd.h>

namespace {

using namespace app_lib;

// Stands in for the web view and keeps each script the plug-in adds, so a test can count and
// compare them. evaluate calls done at once with an error, so a caller is not left waiting.
struct RecordingScripts final : varzo_shell::PageScripts {
    std::vector<std::string> added;
    void add_initialization_script(std::string source) override { added.push_back(std::move(source)); }
    void evaluate(std::string_view, std::string, Done done) override { done(std::unexpected("unused")); }
};

TEST(VarzoShell, NamedPluginWithOneScriptAndNoCommands)
{
    auto plugin = varzo_shell::init();
    EXPECT_EQ(plugin->name(), "varzo-shell");
    RecordingScripts scripts;
    plugin->setup(scripts);
    ASSERT_EQ(scripts.added.size(), 1u);
    EXPECT_EQ(scripts.added[0], varzo_shell::initialization_script());

    std::string error;
    // The callback writes to a local by reference and is read on the next line, which works
    // because the refusal is given before handle returns.
    plugin->handle("anything", {}, framework::Responder([&](framework::IpcOutcome&& o) { error = o.error; }));
    EXPECT_EQ(error, "plugin:varzo-shell|anything not found");
}

// Runs `page` (JavaScript that sets up globals and then evaluates SCRIPT) in Node; answers
// the last line printed.
std::string run_in_node(const std::string& page)
{
    // Without node on the path a marker is returned, and the callers skip their test instead of
    // failing it.
    if (std::system("node --version >/dev/null 2>&1") != 0)
        return "<no node>";
    // The process id keeps test programs running at the same time apart. Tests within one program
    // share the name, which works because they run in turn and the folder is removed after each
    // run.
    auto dir = std::filesystem::temp_directory_path() / ("varzo-shell-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // The stream is a temporary, so it is flushed and closed at the end of the statement, before
    // node reads the file.
    std::ofstream(dir / "shell.js") << varzo_shell::initialization_script();
    std::ofstream(dir / "page.js") << "const SCRIPT = require('fs').readFileSync(__dirname + '/shell.js', 'utf8');\n"
                                   << page;
    std::string out;
    // Standard error is merged into the output, so a JavaScript exception shows up in the failed
    // comparison. The unique_ptr calls pclose when the function returns.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(
        popen(("node " + (dir / "page.js").string() + " 2>&1").c_str(), "r"), pclose);
    std::array<char, 4096> buf {};
    // fgets hands over at most 4095 characters at a time, so longer lines are joined from pieces.
    // Reading until the end also means node has closed its output before the folder is removed.
    while (pipe && fgets(buf.data(), buf.size(), pipe.get()))
        out += buf.data();
    std::filesystem::remove_all(dir);
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// A minimal page that records what the script does. querySelector ignores its selector and returns
// the given meta, and head also serves as documentElement. The script runs through new Function
// with window and document as parameters, so it sees these fakes under the usual names. A handler
// is installed only on request.
constexpr const char* kFakePage = R"js(
function makePage(withHandler, meta, readyState) {
  const posted = [];
  const listeners = {};
  const head = { children: [], appendChild(el) { this.children.push(el); } };
  const document = {
    readyState, head, documentElement: head,
    querySelector(sel) { return meta; },
    createElement(tag) {
      const attrs = {};
      return { tag, setAttribute(k, v) { attrs[k] = v; }, getAttribute(k) { return attrs[k] ?? null; }, attrs };
    },
    addEventListener(type, fn) { listeners[type] = fn; },
  };
  const window = {};
  if (withHandler) window.webkit = { messageHandlers: { varzoShell: { postMessage(m) { posted.push(m); } } } };
  new Function('window', 'document', SCRIPT)(window, document);
  return { window, document, posted, listeners, head };
}
)js";

TEST(VarzoShell, WithoutTheHandlerNothingChanges)
{
    auto out = run_in_node(std::string(kFakePage) + R"js(
const p = makePage(false, null, 'complete');
console.log(JSON.stringify({ shell: p.window.VarzoShell === undefined, metas: p.head.children.length }));
)js");
    if (out == "<no node>")
        GTEST_SKIP() << "node is not installed";
    // The value shell is true when window.VarzoShell is still undefined; no meta element may have
    // been added either.
    EXPECT_EQ(out, R"({"shell":true,"metas":0})");
}

TEST(VarzoShell, WithTheHandlerTheShellObjectPostsMessages)
{
    // The page starts in the loading state, so the viewport element must appear only after
    // DOMContentLoaded, hence before is 0. The first takeDeepLink has nothing to return; the
    // second returns the pending link and clears it to null, so a link is handed out once.
    auto out = run_in_node(std::string(kFakePage) + R"js(
const p = makePage(true, null, 'loading');
const before = p.head.children.length;
p.listeners.DOMContentLoaded();
const meta = p.head.children[0];
const s = p.window.VarzoShell;
const r = [s.setLightTheme(true), s.browserSignIn('r1', 'https://x', 'varzo'), s.googleSignIn('r2', 'client', 'n2'),
  s.appleSignIn('r3', 'n3'), s.appleAuthCode('r4')];
const first = s.takeDeepLink();
p.window.__varzoPendingLink = 'varzo://open';
const second = s.takeDeepLink();
console.log(JSON.stringify({ before, content: meta.getAttribute('content'), restored: s.wasRestoredAfterProcessDeath(),
  returns: r.every((x) => x === undefined), first, second, after: p.window.__varzoPendingLink, posted: p.posted }));
)js");
    if (out == "<no node>")
        GTEST_SKIP() << "node is not installed";
    // The adjacent raw strings form one text, and the key order of each message counts. The client
    // argument of googleSignIn does not appear in the message posted for it.
    EXPECT_EQ(out,
        R"({"before":0,"content":"width=device-width, initial-scale=1, maximum-scale=1, user-scalable=no",)"
        R"("restored":false,"returns":true,"first":null,"second":"varzo://open","after":null,"posted":[)"
        R"({"op":"setLightTheme","light":true},{"op":"browserSignIn","id":"r1","url":"https://x","scheme":"varzo"},)"
        R"({"op":"googleSignIn","id":"r2","nonce":"n2"},{"op":"appleSignIn","id":"r3","nonce":"n3"},)"
        R"({"op":"appleAuthCode","id":"r4"}]})");
}

TEST(VarzoShell, AnExistingViewportWithMaximumScaleIsKeptAndAnExistingShellWins)
{
    // A viewport that already names maximum-scale is left alone, while width=500 gets the scale
    // limits appended. The last run passes an empty object as document, so any call to a document
    // method would throw; the script has to stop once it finds the existing shell object.
    auto out = run_in_node(std::string(kFakePage) + R"js(
const attrs = { content: 'width=device-width, maximum-scale=2' };
const meta = { getAttribute: (k) => attrs[k], setAttribute: (k, v) => { attrs[k] = v; } };
makePage(true, meta, 'complete');
const attrs2 = { content: 'width=500' };
const meta2 = { getAttribute: (k) => attrs2[k], setAttribute: (k, v) => { attrs2[k] = v; } };
makePage(true, meta2, 'interactive');
// an existing window.VarzoShell: nothing is changed
const existing = { mine: true };
const window = { VarzoShell: existing, webkit: { messageHandlers: { varzoShell: { postMessage() {} } } } };
new Function('window', 'document', SCRIPT)(window, {});
console.log(JSON.stringify([attrs.content, attrs2.content, window.VarzoShell === existing]));
)js");
    if (out == "<no node>")
        GTEST_SKIP() << "node is not installed";
    EXPECT_EQ(out, R"(["width=device-width, maximum-scale=2","width=500, maximum-scale=1, user-scalable=no",true])");
}

}
