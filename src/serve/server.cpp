#include "serve/server.h"

#include <gst/gst.h>
#include <gst/rtsp-server/rtsp-server.h>
#include <gst/video/video.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <vector>

#include "gst/brenviksrc.h"
#include "platform/clock.h"
#include "serve/grey_rgb.h"
#include "serve/status.h"

namespace {

const guint kTickMs = 100;  // how often the main thread looks at the end, the failures and the status
const int64_t kNsPerS = 1000000000;
const guint kMsPerS = 1000;
// A client's sessions at once: a player needs one; more would only hold memory.
const guint kSessionsPerClient = 4;
// Requests carry no body we want: a larger Content-Length is refused before any is read.
const guint kContentLengthLimit = 64 * 1024;
// How long past its stop limit a stopping camera is waited for, before a client's request
// goes on without it, or the server ends without it.
const int kStopMarginS = 5;
const char kViewerRole[] = "viewer";
// Connections the system holds until the main thread takes them (GStreamer's default, 5,
// turns a burst of clients into seconds of retries).
const gint kListenBacklog = 128;

}  // namespace

// The media factory of the one stream: every URL under the stream's path, whatever it
// adds (a stream's own part, a query), gets the same shared media, as there is one camera,
// until that media begins to stop its camera: from then on the key is another, so that
// the next client gets a new media rather than the one going down (GStreamer 1.22 would
// hand it out, and its prepare would fail: 503 for that client).
G_BEGIN_DECLS
#define BRENVIK_TYPE_MEDIA_FACTORY (brenvik_media_factory_get_type())
G_DECLARE_FINAL_TYPE(BrenvikMediaFactory, brenvik_media_factory, BRENVIK, MEDIA_FACTORY, GstRTSPMediaFactory)
#define BRENVIK_TYPE_MEDIA (brenvik_media_get_type())
G_DECLARE_FINAL_TYPE(BrenvikMedia, brenvik_media, BRENVIK, MEDIA, GstRTSPMedia)
G_END_DECLS

struct _BrenvikMediaFactory {
  GstRTSPMediaFactory parent;
  Server* server;  // set once, before it listens
};

// A media that opens the camera only once the last media's camera is closed (one camera
// per process).
struct _BrenvikMedia {
  GstRTSPMedia parent;
  Server* server;  // set at its configuration, before its prepare
};

G_DEFINE_TYPE(BrenvikMediaFactory, brenvik_media_factory, GST_TYPE_RTSP_MEDIA_FACTORY)
G_DEFINE_TYPE(BrenvikMedia, brenvik_media, GST_TYPE_RTSP_MEDIA)

namespace {
std::string mediaKey(Server* s);
void waitForStoppedCameras(Server* s);
}  // namespace

static gchar* brenvik_media_factory_gen_key(GstRTSPMediaFactory* factory, const GstRTSPUrl*) {
  return g_strdup(mediaKey(BRENVIK_MEDIA_FACTORY(factory)->server).c_str());
}

static void brenvik_media_factory_class_init(BrenvikMediaFactoryClass* klass) {
  GST_RTSP_MEDIA_FACTORY_CLASS(klass)->gen_key = brenvik_media_factory_gen_key;
}

static void brenvik_media_factory_init(BrenvikMediaFactory*) {}

// On the client thread that asked first, under the media's own lock (its other clients
// wait for it), before its pipeline opens the camera.
static gboolean brenvik_media_prepare(GstRTSPMedia* media, GstRTSPThread* thread) {
  waitForStoppedCameras(BRENVIK_MEDIA(media)->server);
  return GST_RTSP_MEDIA_CLASS(brenvik_media_parent_class)->prepare(media, thread);
}

static void brenvik_media_class_init(BrenvikMediaClass* klass) {
  GST_RTSP_MEDIA_CLASS(klass)->prepare = brenvik_media_prepare;
}

static void brenvik_media_init(BrenvikMedia*) {}

struct Server {
  ServeSettings settings;
  GstRTSPServer* rtsp = nullptr;
  GSource* listening = nullptr;
  GMainLoop* loop = nullptr;  // runs in serve()
  int port = 0;
  StatusMeter meter{};  // the main thread's

  std::mutex lock;                  // guards what follows
  std::condition_variable stopped;  // a media's camera has been stopped and closed, or a client has left
  int clients = 0;                  // connected
  int stopping = 0;                 // medias between the start and the end of their unprepare
  unsigned generation = 0;          // of the media key: another once the current media begins to stop
  bool running = false;             // the current media's camera is started and delivers
  // The current media, its camera and encoder (refs; the encoder for H.264 only), from the
  // media's configuration to the end of its unprepare.
  const GstRTSPMedia* media = nullptr;
  GstElement* camera = nullptr;
  GstElement* encoder = nullptr;
  std::vector<GstRTSPSessionPool*> pools;  // each client's own (refs)
  std::string hung;                        // the camera's message when its SDK hung
  std::string failure;                     // a stream's error, until the main thread acts on it
};

namespace {

// The client's end of its connection: "127.0.0.1:40112", "[::1]:40112".
std::string addressOf(GstRTSPClient* client) {
  GstRTSPConnection* connection = gst_rtsp_client_get_connection(client);
  if (connection == nullptr) return "?";
  std::string ip = gst_rtsp_connection_get_ip(connection);
  if (ip.find(':') != std::string::npos) ip = "[" + ip + "]";
  guint16 port = 0;
  if (GSocketAddress* remote = g_socket_get_remote_address(gst_rtsp_connection_get_read_socket(connection), nullptr)) {
    if (G_IS_INET_SOCKET_ADDRESS(remote)) port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(remote));
    g_object_unref(remote);
  }
  return ip + ":" + std::to_string(port);
}

GstElement* refOrNull(GstElement* element) {
  return element != nullptr ? GST_ELEMENT(gst_object_ref(element)) : nullptr;
}
void unrefOrNull(GstElement* element) {
  if (element != nullptr) gst_object_unref(element);
}

GstRTSPFilterResult closeEvery(GstRTSPServer*, GstRTSPClient*, gpointer) { return GST_RTSP_FILTER_REMOVE; }

// On a client's thread, as it looks for the media.
std::string mediaKey(Server* s) {
  std::lock_guard<std::mutex> hold(s->lock);
  return "camera-" + std::to_string(s->generation);
}

// Waits until no media is stopping its camera (up to the stop limit and a little more:
// a Stop that hangs ends the server).
void waitForStoppedCameras(Server* s) {
  std::unique_lock<std::mutex> hold(s->lock);
  s->stopped.wait_for(hold, std::chrono::seconds(s->settings.stopTimeout + kStopMarginS),
                      [s] { return s->stopping == 0; });
}

// Whether a media's camera was started, and so is to be said stopped: the media's own
// mark, as a stopping media and the next one's may overlap.
const char kStartedMark[] = "brenvik-serve-started";

// ---- Medias: the camera's pipeline, one at a time.

// The bus of the media's pipeline, where its elements' messages end up (the element's own
// is its bin's, which passes them on without a signal); null before it has one.
GstBus* pipelineBus(GstRTSPMedia* media) {
  GstElement* element = gst_rtsp_media_get_element(media);
  GstObject* pipeline = element != nullptr ? gst_object_get_parent(GST_OBJECT(element)) : nullptr;
  GstBus* bus = pipeline != nullptr ? gst_element_get_bus(GST_ELEMENT(pipeline)) : nullptr;
  if (pipeline != nullptr) gst_object_unref(pipeline);
  if (element != nullptr) gst_object_unref(element);
  return bus;
}

// On a media's pipeline's thread that posts it. A camera whose Start or Stop did not
// return in time fails with RESOURCE FAILED or CLOSE: its SDK can't be used again in this
// process. Any other error ends the stream for its clients.
void onPipelineError(GstBus*, GstMessage* message, gpointer data) {
  Server* s = static_cast<Server*>(data);
  GError* error = nullptr;
  gchar* debug = nullptr;
  gst_message_parse_error(message, &error, &debug);
  GstObject* from = GST_MESSAGE_SRC(message);
  const bool hang = GST_IS_BRENVIK_SRC(from) && error->domain == GST_RESOURCE_ERROR &&
                    (error->code == GST_RESOURCE_ERROR_FAILED || error->code == GST_RESOURCE_ERROR_CLOSE);
  const std::string text = std::string(GST_OBJECT_NAME(from)) + ": " + error->message;
  {
    std::lock_guard<std::mutex> hold(s->lock);
    if (hang && s->hung.empty()) s->hung = error->message;
    if (!hang && s->failure.empty()) s->failure = text;
  }
  g_clear_error(&error);
  g_free(debug);
}

// The server's sinks keep time: each would send a frame when the pipeline's latency (the
// camera's frame interval, as brenviksrc reports it) has passed since it came. A latency
// of 0 sends each as soon as it is made.
void sendAtOnce(GstRTSPMedia* media) {
  GstElement* element = gst_rtsp_media_get_element(media);
  GstObject* pipeline = gst_object_get_parent(GST_OBJECT(element));
  if (pipeline != nullptr && GST_IS_PIPELINE(pipeline)) gst_pipeline_set_latency(GST_PIPELINE(pipeline), 0);
  if (pipeline != nullptr) gst_object_unref(pipeline);
  gst_object_unref(element);
}

// On the thread that unprepares the media, under the media's lock: its camera is about to
// be stopped and closed, and clients that come now get a new media.
void onTargetState(GstRTSPMedia* media, gint state, gpointer data) {
  if (state != GST_STATE_NULL) return;
  Server* s = static_cast<Server*>(data);
  std::lock_guard<std::mutex> hold(s->lock);
  ++s->stopping;
  if (s->media == media) {
    ++s->generation;
    s->running = false;
  }
}

// On the client thread that asked first: the camera delivers.
void onPrepared(GstRTSPMedia* media, gpointer data) {
  Server* s = static_cast<Server*>(data);
  {
    std::lock_guard<std::mutex> hold(s->lock);
    if (s->media != media) return;
    s->running = true;
  }
  g_object_set_data(G_OBJECT(media), kStartedMark, GINT_TO_POINTER(1));
  fprintf(stderr, "camera started\n");
}

// On the thread that unprepared the media, after the factory has let it go: its camera is
// stopped and closed, and the next client gets a new media.
void onUnprepared(GstRTSPMedia* media, gpointer data) {
  Server* s = static_cast<Server*>(data);
  GstElement *camera = nullptr, *encoder = nullptr;
  const bool started = g_object_steal_data(G_OBJECT(media), kStartedMark) != nullptr;
  {
    std::lock_guard<std::mutex> hold(s->lock);
    --s->stopping;
    if (s->media == media) {
      std::swap(camera, s->camera);
      std::swap(encoder, s->encoder);
      s->media = nullptr;
    }
  }
  s->stopped.notify_all();
  if (GstBus* bus = pipelineBus(media)) {
    g_signal_handlers_disconnect_by_data(bus, s);
    gst_object_unref(bus);
  }
  g_signal_handlers_disconnect_by_data(media, s);
  if (started) fprintf(stderr, "camera stopped\n");
  unrefOrNull(camera);
  unrefOrNull(encoder);
}

// On the client thread that asked first, before the media is prepared: the camera's
// settings, and what the server watches.
void onMediaConfigure(GstRTSPMediaFactory*, GstRTSPMedia* media, gpointer data) {
  Server* s = static_cast<Server*>(data);
  BRENVIK_MEDIA(media)->server = s;
  const ServeSettings& settings = s->settings;
  GstElement* element = gst_rtsp_media_get_element(media);
  GstElement* camera = gst_bin_get_by_name(GST_BIN(element), "camera");
  GstElement* encoder = gst_bin_get_by_name(GST_BIN(element), "encoder");
  g_object_set(camera, "queue-size", static_cast<guint>(settings.queue), "keep-newest", TRUE, "start-timeout",
               static_cast<guint>(settings.startTimeout) * kMsPerS, "stop-timeout",
               static_cast<guint>(settings.stopTimeout) * kMsPerS, nullptr);
  if (!settings.sdkPath.empty()) g_object_set(camera, "sdk-path", settings.sdkPath.c_str(), nullptr);
  sendAtOnce(media);
  if (GstBus* bus = pipelineBus(media)) {
    gst_bus_enable_sync_message_emission(bus);
    g_signal_connect(bus, "sync-message::error", G_CALLBACK(onPipelineError), s);
    gst_object_unref(bus);
  }
  g_signal_connect(media, "target-state", G_CALLBACK(onTargetState), s);
  g_signal_connect(media, "prepared", G_CALLBACK(onPrepared), s);
  g_signal_connect_after(media, "unprepared", G_CALLBACK(onUnprepared), s);
  {
    std::lock_guard<std::mutex> hold(s->lock);
    std::swap(camera, s->camera);
    std::swap(encoder, s->encoder);
    s->media = media;
    s->running = false;
  }
  unrefOrNull(camera);  // of a media whose unprepare has not ended yet, if any
  unrefOrNull(encoder);
  gst_object_unref(element);
}

// ---- Clients.

// What the server keeps of a client, for its lines and its end.
struct ClientInfo {
  Server* server;
  std::string address;
  GstRTSPSessionPool* pool;
};

struct SessionInfo {
  std::string client, id;
};

// A request whose CSeq is no whole number is refused, as one without a CSeq is: a
// response could not name the request it answers.
bool plainCSeq(const GstRTSPContext* ctx) {
  gchar* value = nullptr;
  if (ctx->request == nullptr || gst_rtsp_message_get_header(ctx->request, GST_RTSP_HDR_CSEQ, &value, 0) != GST_RTSP_OK)
    return false;
  const size_t length = std::strlen(value);
  return length > 0 && length <= 10 && std::strspn(value, "0123456789") == length;
}

// On a client's thread, before any request is handled.
GstRTSPStatusCode onRequest(GstRTSPClient*, GstRTSPContext* ctx, gpointer) {
  return plainCSeq(ctx) ? GST_RTSP_STS_OK : GST_RTSP_STS_BAD_REQUEST;
}

// On a client's thread, once its PLAY is answered: a key frame soon, so that a client who
// joins the running stream sees a picture at once.
void onPlay(GstRTSPClient*, GstRTSPContext*, gpointer data) {
  Server* s = static_cast<Server*>(data);
  GstElement* encoder;
  {
    std::lock_guard<std::mutex> hold(s->lock);
    encoder = refOrNull(s->encoder);
  }
  if (encoder == nullptr) return;
  gst_element_send_event(encoder, gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
  gst_object_unref(encoder);
}

// On whichever thread lets the session go last.
void onSessionGone(gpointer data, GObject*) {
  SessionInfo* info = static_cast<SessionInfo*>(data);
  fprintf(stderr, "client %s session %s ended\n", info->client.c_str(), info->id.c_str());
  delete info;
}

// On a client's thread.
void onNewSession(GstRTSPClient*, GstRTSPSession* session, gpointer data) {
  const ClientInfo* client = static_cast<const ClientInfo*>(data);
  SessionInfo* info = new SessionInfo{client->address, gst_rtsp_session_get_sessionid(session)};
  fprintf(stderr, "client %s session %s started\n", info->client.c_str(), info->id.c_str());
  g_object_weak_ref(G_OBJECT(session), onSessionGone, info);
}

// On the client's thread, or the main thread that closes it.
void onClientClosed(GstRTSPClient*, gpointer data) {
  ClientInfo* info = static_cast<ClientInfo*>(data);
  Server* s = info->server;
  bool listed;
  {
    std::lock_guard<std::mutex> hold(s->lock);
    --s->clients;
    const auto at = std::find(s->pools.begin(), s->pools.end(), info->pool);
    listed = at != s->pools.end();
    if (listed) s->pools.erase(at);
  }
  s->stopped.notify_all();
  if (listed) g_object_unref(info->pool);  // the server's list's
  fprintf(stderr, "client %s left\n", info->address.c_str());
}

void freeClientInfo(gpointer data) {
  ClientInfo* info = static_cast<ClientInfo*>(data);
  g_object_unref(info->pool);
  delete info;
}

// On the main thread, before the client is served. Each client gets a session pool of its
// own: a session is found only by the client that made it, so that nobody can play,
// pause or end another's session by its id.
void onClientConnected(GstRTSPServer*, GstRTSPClient* client, gpointer data) {
  Server* s = static_cast<Server*>(data);
  GstRTSPSessionPool* pool = gst_rtsp_session_pool_new();
  gst_rtsp_session_pool_set_max_sessions(pool, kSessionsPerClient);
  gst_rtsp_client_set_session_pool(client, pool);
  ClientInfo* info = new ClientInfo{s, addressOf(client), pool};  // the info's ref
  g_object_set_data_full(G_OBJECT(client), "brenvik-serve-client", info, freeClientInfo);
  g_signal_connect(client, "closed", G_CALLBACK(onClientClosed), info);
  g_signal_connect(client, "new-session", G_CALLBACK(onNewSession), info);
  // Not OPTIONS, which changes nothing: GStreamer 1.22 frees the response of an OPTIONS
  // request that a handler refuses, which it does not own.
  for (const char* other :
       {"pre-describe-request", "pre-setup-request", "pre-play-request", "pre-pause-request", "pre-teardown-request",
        "pre-get-parameter-request", "pre-set-parameter-request", "pre-announce-request", "pre-record-request"})
    g_signal_connect(client, other, G_CALLBACK(onRequest), s);
  g_signal_connect(client, "play-request", G_CALLBACK(onPlay), s);
  {
    std::lock_guard<std::mutex> hold(s->lock);
    ++s->clients;
    s->pools.push_back(GST_RTSP_SESSION_POOL(g_object_ref(pool)));
  }
  fprintf(stderr, "client %s connected\n", info->address.c_str());
}

// ---- The main thread's round.

gboolean onTick(gpointer data) {
  Server* s = static_cast<Server*>(data);
  std::string failure;
  GstElement* camera;
  bool running;
  int clients;
  std::vector<GstRTSPSessionPool*> pools;
  {
    std::lock_guard<std::mutex> hold(s->lock);
    if (endRequested() || !s->hung.empty()) {
      g_main_loop_quit(s->loop);
      return G_SOURCE_REMOVE;
    }
    failure.swap(s->failure);
    camera = refOrNull(s->camera);
    running = s->running;
    clients = s->clients;
    for (GstRTSPSessionPool* pool : s->pools) pools.push_back(GST_RTSP_SESSION_POOL(g_object_ref(pool)));
  }
  if (!failure.empty()) {
    fprintf(stderr, "brenvik_serve: the stream failed: %s; its clients are disconnected\n", failure.c_str());
    gst_rtsp_server_client_filter(s->rtsp, closeEvery, nullptr);
  }
  // Sessions whose clients went silent time out (60 s).
  for (GstRTSPSessionPool* pool : pools) {
    gst_rtsp_session_pool_cleanup(pool);
    g_object_unref(pool);
  }
  CameraReading reading = {running && camera != nullptr, camera, 0, 0};
  if (reading.running) {
    guint64 received = 0, lost = 0;
    g_object_get(camera, "frames-received", &received, "frames-lost", &lost, nullptr);
    reading.received = received;
    reading.lost = lost;
  }
  unrefOrNull(camera);
  const std::string line = statusLine(&s->meter, steadyNowNs(), reading, clients);
  if (!line.empty()) fprintf(stderr, "%s\n", line.c_str());
  return G_SOURCE_CONTINUE;
}

}  // namespace

bool registerServeElements() { return GST_ELEMENT_REGISTER(brenviksrc, nullptr) && registerGreyRgb(); }

Server* openServer(const ServeSettings& settings, const std::string& password, std::string* error) {
  Server* s = new Server;
  s->settings = settings;
  s->rtsp = gst_rtsp_server_new();
  gst_rtsp_server_set_address(s->rtsp, settings.address.c_str());
  gst_rtsp_server_set_service(s->rtsp, std::to_string(settings.port).c_str());
  gst_rtsp_server_set_content_length_limit(s->rtsp, kContentLengthLimit);
  gst_rtsp_server_set_backlog(s->rtsp, kListenBacklog);
  g_signal_connect(s->rtsp, "client-connected", G_CALLBACK(onClientConnected), s);

  GstRTSPMediaFactory* factory = GST_RTSP_MEDIA_FACTORY(g_object_new(BRENVIK_TYPE_MEDIA_FACTORY, nullptr));
  BRENVIK_MEDIA_FACTORY(factory)->server = s;
  gst_rtsp_media_factory_set_media_gtype(factory, BRENVIK_TYPE_MEDIA);
  gst_rtsp_media_factory_set_launch(factory, mediaPipeline(settings.encoding).c_str());
  gst_rtsp_media_factory_set_shared(factory, TRUE);
  gst_rtsp_media_factory_set_protocols(
      factory, static_cast<GstRTSPLowerTrans>(GST_RTSP_LOWER_TRANS_UDP | GST_RTSP_LOWER_TRANS_TCP));
  g_signal_connect(factory, "media-configure", G_CALLBACK(onMediaConfigure), s);
  if (!settings.user.empty()) {
    GstRTSPAuth* auth = gst_rtsp_auth_new();
    gst_rtsp_auth_set_supported_methods(auth, GST_RTSP_AUTH_DIGEST);
    gst_rtsp_auth_set_realm(auth, "brenvik_serve");
    GstRTSPToken* token = gst_rtsp_token_new(GST_RTSP_TOKEN_MEDIA_FACTORY_ROLE, G_TYPE_STRING, kViewerRole, nullptr);
    gst_rtsp_auth_add_digest(auth, settings.user.c_str(), password.c_str(), token);
    gst_rtsp_token_unref(token);
    gst_rtsp_media_factory_add_role(factory, kViewerRole, GST_RTSP_PERM_MEDIA_FACTORY_ACCESS, G_TYPE_BOOLEAN, TRUE,
                                    GST_RTSP_PERM_MEDIA_FACTORY_CONSTRUCT, G_TYPE_BOOLEAN, TRUE, nullptr);
    gst_rtsp_server_set_auth(s->rtsp, auth);
    g_object_unref(auth);
  }
  GstRTSPMountPoints* mounts = gst_rtsp_server_get_mount_points(s->rtsp);
  gst_rtsp_mount_points_add_factory(mounts, settings.path.c_str(), factory);
  g_object_unref(mounts);

  GError* failure = nullptr;
  s->listening = gst_rtsp_server_create_source(s->rtsp, nullptr, &failure);
  if (s->listening == nullptr) {
    *error = "can't listen on " + streamUrl(settings.address, settings.port, "") + ": " +
             (failure != nullptr ? failure->message : "unknown error");
    g_clear_error(&failure);
    g_object_unref(s->rtsp);
    delete s;
    return nullptr;
  }
  g_source_attach(s->listening, nullptr);
  s->port = gst_rtsp_server_get_bound_port(s->rtsp);
  return s;
}

std::string serverUrl(const Server* s) { return streamUrl(s->settings.address, s->port, s->settings.path); }

std::string serve(Server* s) {
  s->loop = g_main_loop_new(nullptr, FALSE);
  s->meter = statusMeter(int64_t{s->settings.statusEvery} * kNsPerS, steadyNowNs());
  GSource* tick = g_timeout_source_new(kTickMs);
  g_source_set_callback(tick, onTick, s, nullptr);
  g_source_attach(tick, nullptr);
  g_main_loop_run(s->loop);
  g_source_destroy(tick);
  g_source_unref(tick);
  g_main_loop_unref(s->loop);
  s->loop = nullptr;
  std::lock_guard<std::mutex> hold(s->lock);
  return s->hung;
}

std::string closeServer(Server* s) {
  g_source_destroy(s->listening);
  g_source_unref(s->listening);
  // Each client's sessions end with its connection, and with the last the camera stops,
  // here or on the thread that serves that client.
  gst_rtsp_server_client_filter(s->rtsp, closeEvery, nullptr);
  std::string hung;
  {
    std::unique_lock<std::mutex> hold(s->lock);
    s->stopped.wait_for(hold, std::chrono::seconds(s->settings.stopTimeout + kStopMarginS),
                        [s] { return s->stopping == 0 && s->camera == nullptr && s->clients == 0; });
    hung = s->hung;
  }
  if (!hung.empty()) return hung;  // the SDK holds threads that nothing may wait for
  g_object_unref(s->rtsp);
  gst_rtsp_thread_pool_cleanup();
  std::vector<GstRTSPSessionPool*> pools;
  {
    std::lock_guard<std::mutex> hold(s->lock);
    pools.swap(s->pools);
  }
  for (GstRTSPSessionPool* pool : pools) g_object_unref(pool);
  unrefOrNull(s->camera);
  unrefOrNull(s->encoder);
  delete s;
  return std::string();
}
