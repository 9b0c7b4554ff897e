/* Symbol visibility for libsigvexo: everything is hidden unless marked. */
#ifndef SIGVEXO_EXPORT_H
#define SIGVEXO_EXPORT_H

#if defined(__GNUC__)
#define SIGVEXO_API __attribute__((visibility("default")))
#else
#define SIGVEXO_API
#endif

#ifdef __cplusplus
#define SIGVEXO_BEGIN_DECLS extern "C" {
#define SIGVEXO_END_DECLS }
#else
#define SIGVEXO_BEGIN_DECLS
#define SIGVEXO_END_DECLS
#endif

#endif
