// Loaded by the page engine into each of its page processes (GtkWebBackend names the folder): it
// refuses every load of a file that lies, by its address, in a folder a page is kept in, but
// really reaches a file outside it (FileLoadJudge.h), judged as each load starts. The folders come
// with the process's start and, for folders named later, in a message to every process. It also
// names each frame to the page's message relay as the frame's scripts start, wherever the frame's
// element is (GtkWebViewBackend.cpp).
#include <webkit2/webkit-web-extension.h>

#include <string>
#include <vector>

#include "web/FileLoadJudge.h"
#include "web/MessageWorld.h"

namespace {

// Touched only on the page process's main thread, where the engine emits its signals.
std::vector<web::ConfinedFolder>& folders() {
  static std::vector<web::ConfinedFolder> list;
  return list;
}

// Folders as "a(ss)": each as pages name it and with its links resolved, resolved here again (the
// process may see its files through a sandbox's mounts: there a folder named through a link can be
// a mount of its own at the link's place, with the link's target not there at all).
void addFolders(GVariant* list) {
  if (!list || !g_variant_is_of_type(list, G_VARIANT_TYPE("a(ss)"))) return;
  GVariantIter iter;
  g_variant_iter_init(&iter, list);
  const char* path = nullptr;
  const char* realPath = nullptr;
  while (g_variant_iter_next(&iter, "(&s&s)", &path, &realPath)) {
    web::ConfinedFolder folder{std::filesystem::path(path).lexically_normal(), realPath};
    if (auto here = web::confinedFolder(path)) {
      folder.realPath = here->realPath;
    } else if (auto target = web::confinedFolder(realPath)) {
      folder.realPath = target->realPath;
    }
    folders().push_back(std::move(folder));
  }
}

gboolean onSendRequest(WebKitWebPage*, WebKitURIRequest* request, WebKitURIResponse*, gpointer) {
  const char* uri = webkit_uri_request_get_uri(request);
  // TRUE stops the load.
  return uri && web::leavesConfinedFolder(uri, folders());
}

// A world of the extension's own, where nothing of the page's scripts reaches.
WebKitScriptWorld* ownWorld() {
  static WebKitScriptWorld* world = webkit_script_world_new();
  return world;
}

// A frame's window object is made for its page's scripts: the relay in the main frame hears of
// the frame's window before any of the frame's scripts runs, from an event (the one way between
// script worlds that is heard at once). A frame of another origin than the page's cannot reach
// the relay, nor post as the page.
void onWindowObjectCleared(WebKitScriptWorld*, WebKitWebPage*, WebKitFrame* frame, gpointer) {
  if (webkit_frame_is_main_frame(frame)) return;
  JSCContext* own = webkit_frame_get_js_context_for_script_world(frame, ownWorld());
  if (!own) return;
  const std::string call = std::string("try { top.dispatchEvent(new UIEvent('") +
                           web::kFrameMadeEvent + "', {view: window})); } catch (e) {}";
  JSCValue* result = jsc_context_evaluate(own, call.c_str(), -1);
  g_clear_object(&result);
  g_object_unref(own);
}

void onPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "send-request", G_CALLBACK(onSendRequest), nullptr);
}

gboolean onMessage(WebKitWebExtension*, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), "farview-confined-folders") != 0) {
    return FALSE;
  }
  addFolders(webkit_user_message_get_parameters(message));
  return TRUE;
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* extension, const GVariant* data) {
  addFolders(const_cast<GVariant*>(data));
  g_signal_connect(extension, "page-created", G_CALLBACK(onPageCreated), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(onWindowObjectCleared), nullptr);
  g_signal_connect(extension, "user-message-received", G_CALLBACK(onMessage), nullptr);
}
