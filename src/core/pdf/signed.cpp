/*
 * Searches the form's field tree for a filled signature field, using an explicit stack instead of
 * recursion, so deep nesting costs heap rather than call stack.
 */
#include "core/pdf/signed.hpp"

#include <cstddef>
#include <vector>

namespace core::pdf {

CoreResult<bool> carries_signatures(PdfDocument& doc) {
    return guarded([&]() -> CoreResult<bool> {
        auto acroform = doc.qpdf().getRoot().getKey("/AcroForm");
        if (!acroform.isDictionary()) return false;
        std::vector<QPDFObjectHandle> todo;
        auto fields = acroform.getKey("/Fields");
        if (fields.isArray())
            for (auto& f : fields.getArrayAsVector()) todo.push_back(f);
        // Damaged files may loop.
        for (std::size_t seen = 0; !todo.empty() && seen < 100000; ++seen) {
            // Copied out before the pop, since pushing the kids below may reallocate the vector.
            auto field = todo.back();
            todo.pop_back();
            if (!field.isDictionary()) continue;
            auto type = field.getKey("/FT");
            // A signature field still waiting to be signed has no /V dictionary and does not
            // count.
            if (type.isName() && type.getName() == "/Sig" && field.getKey("/V").isDictionary()) return true;
            auto kids = field.getKey("/Kids");
            if (kids.isArray())
                for (auto& k : kids.getArrayAsVector()) todo.push_back(k);
        }
        return false;
    });
}

}  // namespace core::pdf
