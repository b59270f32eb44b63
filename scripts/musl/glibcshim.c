/* What Debian's libstdc++.a and libgcc_eh.a, built against glibc, take from
 * glibc beyond the C library that musl also is: linked into the static
 * musl build of tsheight (scripts/musl-build.sh) and nowhere else. */
#include <link.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/random.h>

/* Zero: the C++ library always takes its reference counts atomically. */
char __libc_single_threaded = 0;

/* std::random_device's source; tsheight has none, but the library links it. */
uint32_t arc4random(void)
{
    uint32_t r;
    while (getrandom(&r, sizeof r, 0) != (ssize_t)sizeof r)
        ;
    return r;
}

/* glibc 2.35's fast lookup of the unwind tables that hold a code address,
 * for exceptions: here through dl_iterate_phdr, which musl has. The layout
 * is glibc's <dlfcn.h>. */
struct dl_find_object {
    unsigned long long dlfo_flags;
    void* dlfo_map_start;
    void* dlfo_map_end;
    void* dlfo_link_map;
    void* dlfo_eh_frame;
    unsigned long long dlfo_reserved[7];
};

struct lookup {
    uintptr_t pc;
    struct dl_find_object* result;
    int found;
};

static int onobject(struct dl_phdr_info* info, size_t size, void* data)
{
    struct lookup* l = data;
    const ElfW(Phdr)* eh = NULL;
    int inside = 0;
    (void)size;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; i++) {
        const ElfW(Phdr)* p = &info->dlpi_phdr[i];
        uintptr_t start = info->dlpi_addr + p->p_vaddr;
        if (p->p_type == PT_LOAD && l->pc >= start && l->pc < start + p->p_memsz)
            inside = 1;
        if (p->p_type == PT_GNU_EH_FRAME)
            eh = p;
    }
    if (!inside || eh == NULL)
        return 0;
    l->result->dlfo_flags = 0;
    l->result->dlfo_map_start = NULL;
    l->result->dlfo_map_end = NULL;
    l->result->dlfo_link_map = NULL;
    l->result->dlfo_eh_frame = (void*)(info->dlpi_addr + eh->p_vaddr);
    l->found = 1;
    return 1;
}

int _dl_find_object(void* pc, struct dl_find_object* result)
{
    struct lookup l = {(uintptr_t)pc, result, 0};
    dl_iterate_phdr(onobject, &l);
    return l.found ? 0 : -1;
}
