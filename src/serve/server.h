#pragma once
// brenvik_serve's RTSP server: one shared stream of the camera for every client, on
// GStreamer's RTSP server and the element brenviksrc.
//
// The camera follows the clients: the first client's request for the stream prepares the
// media (brenviksrc opens and starts the camera), later clients join it, and when the
// last has gone the media is unprepared (the camera stopped and closed) and dropped; the
// next client gets a new one. One camera per process: a client that asks while the
// last media is still stopping its camera waits for that to end.
//
// Threads. The main thread runs the listening socket, the status and the end (serve,
// closeServer); GStreamer's RTSP server runs the clients on a thread of its own and each
// media's pipeline on others. What they share lives in Server, under its std::mutex
// (GLib's locks are invisible to ThreadSanitizer); no GStreamer call is made under it.
#include <string>

#include "serve/settings.h"

struct Server;

// Registers the elements this command brings along (brenviksrc, brenvikgreyrgb) for this
// process; gst_init first.
bool registerServeElements();

// Builds the server and listens; clients authenticate as settings.user with `password`
// when a user is set. Null when it can't listen, with the reason in *error.
Server* openServer(const ServeSettings& settings, const std::string& password, std::string* error);

// The stream's address as clients use it, with the port the server listens on.
std::string serverUrl(const Server* server);

// Serves until an end is asked for (endRequested) or the camera's SDK hangs (a Start or
// Stop that did not return in time), writing clients' arrivals and departures and the
// status to standard error. Returns the SDK's hang as the element told it, or empty.
std::string serve(Server* server);

// Listens no more, closes every client's connection and waits for the camera to stop (up
// to the stop limit and a little more), then frees the server. Returns the SDK's hang
// when Stop did not return in time, or empty.
std::string closeServer(Server* server);
