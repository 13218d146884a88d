// The shared library the tests link is made of the subsystems' static
// libraries, taken whole; a library needs one source of its own.
