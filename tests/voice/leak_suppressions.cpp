// The system libraries keep no frame pointers, so the fast unwinder stops at their
// first frame; a full unwind on every allocation lets the suppressions below see
// the call that made it.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

// What the sound libraries keep for the life of the process: PulseAudio's client
// (its per-thread and mainloop state, made inside GStreamer's pulse elements) and
// what plugin libraries allocate while they are loaded.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libpulse.so\n"
         "leak:libpulsecommon\n"
         "leak:libgstpulseaudio.so\n"
         "leak:_dl_init\n";
}
