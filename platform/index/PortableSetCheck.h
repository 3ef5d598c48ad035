// Whether bytes in CRoaring's portable format describe a set that CRoaring
// may safely use. Its reader checks only that every container fits in the
// bytes; it takes a bitset's member count, the order of an array's members
// and the bounds of a run on trust. A rewritten index whose checksums were
// computed again could then make a set that claims fewer members than it
// holds, and copying its members out would write past their buffer; or a
// set whose members are out of order, which answers searches wrongly.
//
// The check walks the bytes as the published format lays them out, without
// the library's help, so that it does not depend on CRoaring's internals:
// keys strictly ascending, each array strictly ascending, each bitset holding
// exactly the members its header counts, each run inside its 65,536 values
// and after the run before it, and each run container's runs adding up to the
// count in its header. It reads every byte of a container once.
#pragma once

#include <string_view>

namespace Orvanta {

// True when `bytes` is one portable set, exactly, and sound as above.
bool isSoundPortableSet(std::string_view bytes);

} // namespace Orvanta
