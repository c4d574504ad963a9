// A stand-in for a vendor library: plain C functions looked up by name.

extern "C" {

__attribute__((visibility("default"))) int senvola_test_add(int a, int b) { return a + b; }

// Counts its calls; the count survives only while the library stays loaded.
__attribute__((visibility("default"))) int senvola_test_next() {
    static int calls = 0;
    return ++calls;
}
}
