#pragma once

// How the program finds the records its check declarations leave behind. This is the one
// platform-specific piece of declaring checks.
//
// On ELF (Linux with GCC or clang) every record is a constant-initialised object in the
// section `brimlet_declarations`; the linker lays the records of all object files side by
// side and marks the ends with `__start_`/`__stop_` symbols, so no code runs per
// declaration. Elsewhere (MinGW, for one) each record gets a small static object whose
// constructor links it into a list: no allocation, but one constructor per declaration.
//
// Records must come from the program itself or from static libraries linked into it.

#include <brimlet/detail/declaration.hpp>

#if defined(__ELF__) && (defined(__GNUC__) || defined(__clang__))

#define BRIMLET_DETAIL_DECLARATIONS_IN_SECTION 1

#if defined(__has_attribute)
#if __has_attribute(retain)
// Kept even by a linker that drops sections only reached through `__start_`.
#define BRIMLET_DETAIL_RETAIN gnu::retain,
#endif
#endif
#ifndef BRIMLET_DETAIL_RETAIN
#define BRIMLET_DETAIL_RETAIN
#endif

// A record, placed in the section. The explicit alignment stops the compiler from
// aligning large objects further, which would leave gaps between the records.
#define BRIMLET_DETAIL_DECLARATION(id)                                                         \
    [[gnu::used, BRIMLET_DETAIL_RETAIN gnu::section("brimlet_declarations")]] alignas(         \
        ::brimlet::detail::Declaration) static constinit ::brimlet::detail::Declaration id

#define BRIMLET_DETAIL_ENLIST(id) \
    static_assert(sizeof(id) % alignof(::brimlet::detail::Declaration) == 0, "records follow each other without gaps")

extern "C" {
// Weak, so that a program without declarations, which has no such section, still links.
extern ::brimlet::detail::Declaration __start_brimlet_declarations[] __attribute__((weak, visibility("hidden")));
extern ::brimlet::detail::Declaration __stop_brimlet_declarations[] __attribute__((weak, visibility("hidden")));
}

namespace brimlet::detail {

// Calls `visit` with every record of the program, in no particular order.
template <class Visit>
void visit_declarations(Visit&& visit) {
    for (const Declaration* record = __start_brimlet_declarations; record != __stop_brimlet_declarations; ++record) {
        visit(*record);
    }
}

}  // namespace brimlet::detail

#else

#define BRIMLET_DETAIL_DECLARATIONS_IN_SECTION 0

namespace brimlet::detail {

struct DeclarationLink {
    const Declaration* record;
    const DeclarationLink* next;

    explicit DeclarationLink(const Declaration& declared) noexcept : record(&declared), next(head()) { head() = this; }

    // Constant-initialised, so it is null before the first constructor runs, whatever the
    // order in which files are initialised.
    static const DeclarationLink*& head() noexcept {
        static constinit const DeclarationLink* first = nullptr;
        return first;
    }
};

template <class Visit>
void visit_declarations(Visit&& visit) {
    for (const DeclarationLink* link = DeclarationLink::head(); link != nullptr; link = link->next) visit(*link->record);
}

}  // namespace brimlet::detail

#define BRIMLET_DETAIL_DECLARATION(id) static constinit ::brimlet::detail::Declaration id
#define BRIMLET_DETAIL_ENLIST(id) static const ::brimlet::detail::DeclarationLink id##_link{id}

#endif
