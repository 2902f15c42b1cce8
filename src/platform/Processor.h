#pragma once

// What the processor can compare at once, for the searches that scan every
// byte of an input.
namespace sorvex::platform {

// How many places a search compares at once: as many as the processor can
// (32 with AVX2), or sixteen, which every x86-64 processor can; the same
// places are found either way, so that tests can run both.
enum class Lanes { Widest, Sixteen };

// Whether the processor has AVX2: asked once, as it does not change.
inline bool hasAvx2()
{
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
#else
    return false;
#endif
}

} // namespace sorvex::platform
