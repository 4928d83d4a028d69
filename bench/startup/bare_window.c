/* Reference for the start-up benchmark: a bare WebKitGTK window that serves the same interface
 * files straight from ui/dist under a custom scheme and reports the page's first paint. */

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <stdio.h>
#include <time.h>

/* Set once in main before the scheme is registered; serve reads it on every request. */
static const char* dist;

/* Answers one request of the page with a file below dist. A path that names no readable file gets
   index.html instead, so a route such as /notes still loads the interface. */
static void serve(WebKitURISchemeRequest* request, gpointer data)
{
    (void)data;
    const char* path = webkit_uri_scheme_request_get_path(request);
    if (!path || !*path || g_str_equal(path, "/"))
        path = "/index.html";
    char* file = g_build_filename(dist, path, NULL);
    gchar* contents = NULL;
    gsize length = 0;
    if (!g_file_get_contents(file, &contents, &length, NULL)) {
        g_free(file);
        file = g_build_filename(dist, "index.html", NULL);
        g_file_get_contents(file, &contents, &length, NULL);
        /* The type is chosen from path below, so it has to follow the file that is really sent. */
        path = "/index.html";
    }
    const char* type = g_str_has_suffix(path, ".js") ? "text/javascript"
        : g_str_has_suffix(path, ".css") ? "text/css"
        : g_str_has_suffix(path, ".json") ? "application/json"
        : g_str_has_suffix(path, ".svg") ? "image/svg+xml" : "text/html";
    /* The stream takes over contents and frees it with g_free. The request keeps its own reference
       to the stream, so ours is dropped right after. */
    GInputStream* stream = g_memory_input_stream_new_from_data(contents, (gssize)length, g_free);
    webkit_uri_scheme_request_finish(request, stream, (gint64)length, type);
    g_object_unref(stream);
    g_free(file);
}

static void painted(WebKitUserContentManager* m, WebKitJavascriptResult* r, gpointer data)
{
    (void)m; (void)r; (void)data;
    /* Wall-clock time rather than a monotonic clock, so a launcher can subtract its own start
       time. 12 s and 345678900 ns print as 12345.679. */
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    fprintf(stderr, "painted %.3f\n", (double)ts.tv_sec * 1000.0 + (double)ts.tv_nsec / 1e6);
    fflush(stderr);
}

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: bare_window DIST\n");
        return 2;
    }
    dist = argv[1];
    gtk_init(&argc, &argv);
    WebKitWebContext* ctx = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(ctx, "bare", serve, NULL, NULL);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(ctx), "bare");
    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler(ucm, "painted");
    /* The signal detail must equal the handler name registered above and the one the script posts
       to. */
    g_signal_connect(ucm, "script-message-received::painted", G_CALLBACK(painted), NULL);
    /* Injected at document start; buffered also delivers paints recorded before the observer
       existed. Each of the two paint entries posts its own message, so one load can print two
       lines. */
    WebKitUserScript* s = webkit_user_script_new(
        "new PerformanceObserver((l)=>{for(const e of l.getEntries()){if(e.name==='first-paint'||e.name==='first-contentful-paint'){"
        "window.webkit.messageHandlers.painted.postMessage(1);}}}).observe({type:'paint',buffered:true});",
        WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
    webkit_user_content_manager_add_script(ucm, s);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1632, 1020);
    /* Both properties can only be set at construction, hence g_object_new. */
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "user-content-manager", ucm, NULL));
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gtk_widget_show_all(window);
    /* The path of this address is "/", which serve turns into index.html. */
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://localhost/");
    gtk_main();
    return 0;
}
