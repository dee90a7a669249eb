// What a shared library of the q7 package exports: the declarations marked
// Q7_EXPORT in its public headers. Everything else in it is compiled with
// hidden visibility.
#ifndef Q7_EXPORT_H
#define Q7_EXPORT_H

#if defined(__GNUC__)
#define Q7_EXPORT __attribute__((visibility("default")))
#else
#define Q7_EXPORT
#endif

#endif  // Q7_EXPORT_H
