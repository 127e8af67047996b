// The sanitizers' settings for the tests that load GStreamer, built into them: GLib and
// GStreamer are not built with a sanitizer.
//
// AddressSanitizer: a leak's stack is unwound without frame pointers (GLib has none), so
// that it reaches whatever asked for the memory. LeakSanitizer passes over one thing: the
// memory GLib's own initialisers allocate, while the dynamic loader loads GLib, and keep
// for the process's life where LeakSanitizer does not see it. Nothing of ours runs there.
//
// ThreadSanitizer: GLib's locks are its own futexes, invisible to it, so it would see
// GLib's and GStreamer's own memory accesses racing with everything; it leaves them out
// (and the tests hand over what they check under locks of their own).
extern "C" {
#if defined(__SANITIZE_ADDRESS__)
const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
const char* __lsan_default_suppressions() { return "leak:_dl_init\n"; }
#endif
#if defined(__SANITIZE_THREAD__)
const char* __tsan_default_options() { return "ignore_noninstrumented_modules=1"; }
#endif
}
