#pragma once

// The body of every declared check: a call the compiler cannot see into (it is defined in
// another file), so that each check keeps a function of its own, as a real one does.

namespace brimlet::bench {

void declared_body(int index);

}  // namespace brimlet::bench
