// What the sanitizers must not hold against a program that codes video. Their run-time libraries come first in the
// search order, so only an executable can override these hooks: CMake compiles this file into each one.

extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    // x265 3.5 never frees a few kilobytes of each encoder that it closes. An encoder that we fail to close still
    // shows, through its libavcodec context.
    return "leak:libx265.so\n";
}

extern "C" __attribute__((visibility("default"))) const char* __lsan_default_options() {
    return "print_suppressions=0";
}

extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions() {
    // These libraries are not instrumented: their calls of memcpy and free are seen, but not the atomics that order
    // them. What our own code reads and writes is still checked. libnuma fills a cache of its own without a lock when
    // x264 opens encoders on several threads at once.
    return "called_from_lib:libavcodec.so\n"
           "called_from_lib:libavutil.so\n"
           "called_from_lib:libdav1d.so\n"
           "called_from_lib:libnuma.so\n"
           "called_from_lib:libx264.so\n"
           "called_from_lib:libx265.so\n";
}
