// The source the test programs' shared precompiled headers are built with;
// the headers themselves are listed beside it in the build.
