/* The platform the kit is compiled for, in the macros the host's published
   interface tests: VERSIONWIN for Windows, VERSIONMAC for macOS, and the
   width of the records' pointers. Linux, the stand-in host's own platform,
   is neither of the two; it keeps the records' 64-bit forms. Every platform
   the deliverables run on is little-endian. */
#ifndef PELLWICK_KIT_FLAGS_H
#define PELLWICK_KIT_FLAGS_H

#define PA_SMALLENDIAN 1
#define PA_BIGENDIAN 0

#if defined(_WIN32)
#define VERSIONWIN 1
#define VERSIONMAC 0
#if defined(_WIN64)
#define PA_64BITS_ARCHITECTURE 1
#else
#define PA_64BITS_ARCHITECTURE 0
#endif
#elif defined(__APPLE__)
#define VERSIONWIN 0
#define VERSIONMAC 1
#define PA_64BITS_ARCHITECTURE __LP64__
#elif defined(__linux__)
#define VERSIONWIN 0
#define VERSIONMAC 0
#if defined(__LP64__)
#define PA_64BITS_ARCHITECTURE 1
#else
#define PA_64BITS_ARCHITECTURE 0
#endif
#else
#error "the kit knows Windows, macOS and Linux"
#endif

#endif
