#include "corvane/cv/factories.hpp"

#include "brevane/discover_query.hpp"
#include "corvane/cv/corvane_plugin.hpp"

#include <boost/pointer_cast.hpp>

namespace vesk {
namespace corvane {
namespace cv {
namespace {

// The first candidate only, whatever it turns out to be.
boost::shared_ptr<corvane_plugin> discover(const brevane::wstring& uri, const brevane::wstring& role) {
    boost::shared_ptr<brevane::brevmod> object;
    {
        brevane::detail::discover_query_impl query;
        query(L"corvane", role, uri);
        if (query.size() == 0) return {};
        object = query.begin()->create_plugin(brevane::string());
    }
    return boost::dynamic_pointer_cast<corvane_plugin>(object);
}

}  // namespace

input_ptr create_input(const brevane::wstring& uri) {
    const boost::shared_ptr<corvane_plugin> plugin = discover(uri, L"input");
    return plugin ? plugin->input(uri) : input_ptr();
}

input_ptr create_input(const brevane::string& uri) { return create_input(brevane::to_wstring(uri)); }

store_ptr create_store(const brevane::wstring& uri, frame_ptr sample) {
    const boost::shared_ptr<corvane_plugin> plugin = discover(uri, L"output");
    return plugin ? plugin->store(uri, sample) : store_ptr();
}

store_ptr create_store(const brevane::string& uri, frame_ptr sample) {
    return create_store(brevane::to_wstring(uri), sample);
}

}  // namespace cv

bool init() { return true; }
bool uninit() { return true; }

}  // namespace corvane
}  // namespace vesk
