// Compiled only to give the tests' shared precompiled header a target of its own.
