// corvane.open, corvane.store and corvane.Frame over the media core.
//
// An input or store is used by one call at a time: each holds a lock taken
// after the GIL is let go, so Python threads may share one safely while other
// threads run Python meanwhile.
#include "array_views.hpp"
#include "bindings.hpp"
#include "brevane/refusal.hpp"
#include "brevane/uri.hpp"
#include "corvane/cv/factories.hpp"
#include "corvane/cv/frame_contents.hpp"
#include "corvane/cv/store_sample.hpp"
#include "corvane/transform/frame_transform.hpp"
#include "corvane/transform/transformed_input.hpp"
#include "error.hpp"
#include "exit_gate.hpp"
#include "picture_batch.hpp"

#include <pybind11/stl.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace vesk {
namespace corvane {
namespace python {
namespace {

// A Python int of any size as an int, held at the ends of the int range.
int clamped_int(const py::object& value) {
    // Takes whatever has __index__, NumPy integers included, and refuses floats with Python's own
    // TypeError. The result is a new reference, hence the steal.
    const py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
    if (!index) throw py::error_already_set();
    int overflow = 0;
    // Sets overflow to 1 or -1 for an int beyond 64 bits instead of raising. So 2**70 is caught by
    // the flag and 2**40, which fits here, by the comparison with INT_MAX; both give INT_MAX.
    const long long number = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
    if (overflow > 0 || number > INT_MAX) return INT_MAX;
    if (overflow < 0 || number < INT_MIN) return INT_MIN;
    return static_cast<int>(number);
}

// What Python holds as a Frame. Copying the handle copies the pointer, so a pts set through one
// copy is seen through the others.
struct frame_handle {
    cv::frame_ptr frame;
};

// The URI with the streams corvane.open's video= and audio= choose as its
// query parameters: a stream number, 'lang:CODE' or 'none'; None leaves the
// input's own choice. ValueError for a URI that already chooses.
std::string uri_choosing_streams(const std::string& uri, const py::object& video, const py::object& audio) {
    std::vector<std::pair<std::string, std::string>> chosen;
    // Pointers go into the pairs so that the list refers to the caller's objects. Video comes
    // before audio, which fixes the order of the added parameters.
    for (const auto& keyword : {std::make_pair("video", &video), std::make_pair("audio", &audio)}) {
        const py::object& value = *keyword.second;
        if (value.is_none()) continue;
        // bool is tested first because it is a subclass of int in Python: video=True would
        // otherwise pass as a number and end up in the URI as 'True'.
        if (py::isinstance<py::bool_>(value) || !(py::isinstance<py::int_>(value) || py::isinstance<py::str>(value)))
            throw py::type_error(std::string(keyword.first) + "= is a stream number, 'lang:CODE' or 'none'");
        chosen.emplace_back(keyword.first, py::str(value).cast<std::string>());
    }
    // With nothing chosen the URI goes back exactly as given, not parsed and put together again.
    if (chosen.empty()) return uri;
    const brevane::uri parsed = brevane::parse_uri(uri);
    std::string added;
    for (const auto& parameter : chosen) {
        if (parsed.parameter(parameter.first))
            throw py::value_error("'" + uri + "' chooses its " + parameter.first + " stream already");
        // Each parameter brings its own '&', as in '&video=1&audio=none'; the first one is cut off
        // below, where '?' or '&' is chosen to join them to the URI.
        added += "&" + parameter.first + "=" + parameter.second;
    }
    // Appended to the query, or for a name that holds '?' or '#' itself, a file URI of it.
    const std::size_t fragment = parsed.fragment.empty() ? uri.size() : uri.rfind('#');
    // Parameters have to stand before the fragment. Where the parser finds one,
    // 'clip.mp4?decoders=2#t' with video=1 becomes 'clip.mp4?decoders=2&video=1#t'; without one,
    // fragment is the length of the URI and the last substr is empty.
    std::string appended = uri.substr(0, fragment);
    appended += (appended.find('?') == std::string::npos ? "?" : "&") + added.substr(1) + uri.substr(fragment);
    // Parsing the result again shows whether the addition landed in the query. If the path is
    // unchanged it did. If it changed, the parameters were read as part of the name, and a URI
    // that names a file is then built from its parts below.
    if (brevane::parse_uri(appended).path == parsed.path || !parsed.names_file()) return appended;
    // The parameters the URI already had come first and the chosen ones follow, the same order as
    // in the appended form.
    std::vector<std::pair<std::string, std::string>> query = parsed.query;
    query.insert(query.end(), chosen.begin(), chosen.end());
    return brevane::file_uri(parsed.path, query);
}

// The transform stage's options from the keywords of corvane.open and
// corvane.store; ValueError with the stage's reason for a bad one.
struct transform_keywords {
    // Both callers fill these by position, so the order of the members is part of the interface: a
    // keyword added or moved here must be added or moved in corvane.open and corvane.store alike.
    // None means that the keyword was not given.
    py::object size = py::none(), crop = py::none(), pad = py::none(), pixel = py::none(), fps = py::none(),
               rate = py::none(), channels = py::none(), resampler = py::none(), sample = py::none();

    // Casts Python objects, so it needs the GIL, and it runs before the handle's constructor opens
    // anything: a bad keyword leaves no input or store behind.
    cv::transform_options options() const {
        cv::transform_options o;
        // Reads the recorded reason at the moment of the throw, so it has to follow the failed
        // check directly, with no other library call in between.
        const auto refused = [] { throw py::value_error(brevane::last_refusal()); };
        // Drops what an earlier call left, so that the text refused() quotes belongs to these
        // options.
        brevane::clear_refusal();
        if (py::isinstance<py::str>(size)) {
            if (!cv::parse_size(size.cast<std::string>(), o.width, o.height)) refused();
        } else if (!size.is_none()) {
            // The sides are taken as objects first, since either may be None. (640, None) gives
            // width 640 and height 0, where 0 asks for the side that keeps the proportion; (None,
            // None) gives 0 and 0, which asks for nothing and is refused.
            const auto sides = size.cast<std::pair<py::object, py::object>>();
            o.width = sides.first.is_none() ? 0 : sides.first.cast<int>();
            o.height = sides.second.is_none() ? 0 : sides.second.cast<int>();
            if ((o.width == 0 && o.height == 0) || o.width < 0 || o.height < 0)
                throw py::value_error("size is (width, height), one of them None or 0 to keep the proportion");
        }
        const auto rectangle = [](const py::object& value) {
            // Exactly four ints, passed on in the order given. Whether the rectangle makes sense
            // is left to check_options at the end.
            const auto r = value.cast<std::tuple<int, int, int, int>>();
            return cv::picture_rectangle{std::get<0>(r), std::get<1>(r), std::get<2>(r), std::get<3>(r)};
        };
        if (!crop.is_none()) o.crop = rectangle(crop);
        if (!pad.is_none()) o.pad = rectangle(pad);
        if (!pixel.is_none()) o.pixel_format = brevane::to_wstring(pixel.cast<std::string>());
        if (!fps.is_none()) {
            // Every form of fps is turned into text so that one parser judges them all and yields
            // the numerator and denominator: the tuple (30000, 1001) becomes '30000/1001' and the
            // int 30 becomes '30'.
            std::string text;
            if (py::isinstance<py::tuple>(fps)) {
                const auto ratio = fps.cast<std::pair<int, int>>();
                text = std::to_string(ratio.first) + "/" + std::to_string(ratio.second);
            } else if (py::isinstance<py::int_>(fps) || py::isinstance<py::str>(fps)) {
                text = py::str(fps).cast<std::string>();
            } else {
                // Other numbers, NumPy's floats among them, go through a Python float, whose str
                // is the shortest text that reads back the same: 29.97 stays '29.97' and gains no
                // trailing digits.
                text = py::str(py::float_(fps)).cast<std::string>();
            }
            if (!cv::parse_frame_rate(text, o.fps_numerator, o.fps_denominator)) refused();
        }
        if (!rate.is_none()) o.rate = rate.cast<int>();
        if (!channels.is_none()) o.channels = channels.cast<int>();
        if (!resampler.is_none()) o.resampler = resampler.cast<std::string>();
        if (!sample.is_none()) o.sample_format = brevane::to_wstring(sample.cast<std::string>());
        // In the options 0 stands for no change, so an explicit rate=0 would pass unnoticed as if
        // the keyword had been left out. That is why the Python object is looked at again here,
        // and for channels below.
        if (o.rate == 0 && !rate.is_none()) throw py::value_error("the sample rate 0 is not 1 .. 1000000");
        if (o.channels == 0 && !channels.is_none()) throw py::value_error("the channel count 0 is not 1 .. 64");
        // Comes last, when every field is set, so that the check sees the options together.
        if (!cv::check_options(o)) refused();
        return o;
    }
};

// The arrays are copied into buffers of the frame's own, so changing them afterwards does not
// change the frame. Either may be left out, and a frame with neither is allowed.
frame_handle make_frame(const std::optional<py::array>& picture, const std::optional<py::array>& audio, int rate,
                        double pts, int position, double duration, std::pair<int, int> sar) {
    frame_handle made{cv::frame_ptr(new cv::frame_type)};
    if (picture) made.frame->set_image(picture_from_array(*picture));
    if (audio) {
        // 0 is the keyword's default and so means that no rate was given; samples cannot be timed
        // without one. A rate given without audio is ignored.
        if (rate == 0) throw py::value_error("audio needs its rate: Frame(audio=samples, rate=48000)");
        made.frame->set_audio(audio_from_array(*audio, rate));
    }
    made.frame->set_pts(pts);
    made.frame->set_position(position);
    made.frame->set_duration(duration);
    made.frame->set_sar(sar.first, sar.second);
    return made;
}

// Written with Python's own repr for the time, which gives 0.04 where std::to_string would give
// 0.040000. Sound reads as samples x channels @ rate, such as 'audio=1024x2@48000', and a missing
// picture or block is left out.
std::string frame_repr(const frame_handle& handle) {
    const auto& frame = handle.frame;
    std::string text = "<corvane.Frame position=" + std::to_string(frame->get_position()) +
                       " pts=" + py::repr(py::float_(frame->get_pts())).cast<std::string>();
    if (const auto picture = frame->get_image())
        text += " picture=" + std::to_string(picture->width()) + "x" + std::to_string(picture->height()) + " " +
                brevane::to_string(picture->format->pixel_format);
    if (const auto audio = frame->get_audio())
        text += " audio=" + std::to_string(audio->samples()) + "x" + std::to_string(audio->channels()) + "@" +
                std::to_string(audio->frequency());
    return text + ">";
}

// An input or store of the media core, used by one call at a time and
// always without the GIL; kind names it in errors.
template <typename Object>
class exclusive : public closes_at_exit {
public:
    // Runs call on the object, or raises ValueError once it is closed.
    template <typename Call>
    auto with(Call call) {
        // The GIL is let go before the lock is taken. The other way round, a thread waiting for
        // the lock would hold the GIL that the lock's owner needs to run signal handlers or to
        // return, and both would wait for ever.
        return without_gil([&] {
            std::lock_guard<std::mutex> lock(mutex_);
            // Tested under the lock, since another thread may have closed the object while this
            // one waited. The exception is a plain C++ object here; without_gil throws it on once
            // the GIL is back, and pybind11 makes the Python ValueError then.
            if (!object_) throw py::value_error("the " + std::string(kind_) + " '" + uri_ + "' is closed");
            // The answer is handed back by value, so nothing in it refers into the object through
            // a reference to a member. A call must return something, as without_gil keeps the
            // answer in an optional, and it must not touch Python objects.
            return call(*object_);
        });
    }

    // Lets the object go; it is destroyed without the GIL as well, since finishing may wait.
    void close() {
        // Waiting for the lock and destroying the object both happen without the GIL, so the
        // thread whose call is under way can finish. Unlike with(), the wait does not hear
        // signals.
        unlocked_call unlocked;
        discard();
    }

    void discard() override {
        // Declared before the lock so that it is destroyed after it: the mutex is free again by
        // the time the object's destructor runs, which may take long. A second call swaps in an
        // empty pointer and does nothing.
        boost::shared_ptr<Object> closing;
        std::lock_guard<std::mutex> lock(mutex_);
        closing.swap(object_);
    }

    // Needs no lock and works on a closed handle too, because the text is set in the constructor
    // and not changed after it.
    const std::string& uri() const { return uri_; }

protected:
    // kind is kept as a bare pointer and must outlive the handle; both derived classes pass a
    // string literal. The object itself is opened by the derived constructor.
    exclusive(std::string uri, const char* kind) : uri_(std::move(uri)), kind_(kind) {}

    std::string uri_;
    const char* kind_;
    std::mutex mutex_;
    // Empty until the derived constructor has opened it and again after close or Python's exit,
    // which is how with() knows a closed handle. Once construction is over it is reached under
    // mutex_ alone.
    boost::shared_ptr<Object> object_;
};

// Adds to the locked input a position for iteration, and turns Python's indices, slices and times
// into frame positions before asking the input for them. Most methods follow one pattern: ask
// under the lock, note the reason there, and raise after the GIL is back.
class input_handle : public exclusive<cv::input_type> {
public:
    input_handle(std::string uri, const cv::transform_options& changes) : exclusive(std::move(uri), "input") {
        std::string reason;
        without_gil([&] {
            object_ = cv::open_input(uri_);
            // A format change alone converts from the depth the file holds.
            if (object_ && !changes.sample_format.empty() && !changes.reshapes_sound())
                object_->set_sample_format(L"native");
            // The stage takes the input's place in object_, so lengths, sizes, seeks and fetches
            // asked for later are those of the changed frames, not of the file. If no stage comes
            // back, the pointer is empty and the test below reports it like a failed open.
            if (object_ && !changes.changes_nothing()) object_ = cv::transformed(object_, changes);
            if (!object_) reason = cv::last_error();
            return true;
        });
        // Thrown out of the constructor, so no handle reaches Python; the base class's destructor
        // still runs and takes the handle off the list that is closed at exit.
        if (!object_) throw error(reason_or(reason, "no plug-in can read '" + uri_ + "'"));
    }

    // Leaves next_ alone: clip[k] inside a loop over the clip does not disturb the loop, since
    // next() seeks to its own position each time.
    frame_handle frame_at(int position) {
        std::string reason;
        cv::frame_ptr frame = with([&](cv::input_type& input) {
            // The seek and the fetch share one hold of the lock. In two separate calls, another
            // thread using the same input could seek in between and this one would get the wrong
            // frame.
            input.seek(position, false);
            // Cleared after the seek and before the fetch, so that an older refusal cannot pass
            // for the reason of a failed fetch.
            brevane::clear_refusal();
            cv::frame_ptr fetched = input.fetch();
            if (!fetched) reason = cv::last_error();
            return fetched;
        });
        if (!frame) throw error(with_reason("'" + uri_ + "' gave no frame " + std::to_string(position), reason));
        return {frame};
    }

    int frames() {
        // A count below 0 is shown as 0, since Python's len() refuses negative lengths and the
        // index checks rely on a count of 0 or more.
        return with([](cv::input_type& input) { return std::max(input.get_frames(), 0); });
    }

    // An index of any size: one past the int range lies outside every clip.
    frame_handle item(const py::object& key) {
        const py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(key.ptr()));
        if (!index) throw py::error_already_set();
        int overflow = 0;
        const long long value = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
        // Asked for before the overflow is judged, because the message names the valid range. A
        // closed input therefore raises ValueError here, whatever the index.
        const std::int64_t count = frames();
        // The number did not fit in 64 bits, so value is of no use and the message takes its
        // digits from the Python int itself.
        if (overflow != 0) throw py::index_error(outside(py::str(index).cast<std::string>(), count));
        // Indices below 0 count from the end: with 100 frames -1 gives 99 and -100 gives 0, while
        // -101 gives -1 and is refused by the next test. The message then quotes -101, the index
        // as the caller wrote it.
        const long long position = value < 0 ? value + count : value;
        if (position < 0 || position >= count) throw py::index_error(outside(std::to_string(value), count));
        // Fits an int because the position is below the count, which came from an int.
        return frame_at(static_cast<int>(position));
    }

    // For 10 frames the text reads 'frame 12 is outside -10..9 of ...'; for an empty clip there is
    // no range to name and it says 'the clip' instead.
    std::string outside(const std::string& index, std::int64_t count) const {
        return "frame " + index + " is outside " + (count > 0 ? "-" + std::to_string(count) + ".." + std::to_string(count - 1) : "the clip") +
               " of '" + uri_ + "', which has " + std::to_string(count) + " frames";
    }

    // Positions from a sequence or array of whole numbers, those below 0
    // counted from the end as Python counts them.
    std::vector<int> positions_of(const py::object& indices) {
        // Lists, ranges and arrays all become one array, whose dtype then tells whether the values
        // are whole numbers.
        const py::array array = py::module_::import("numpy").attr("asarray")(indices);
        const char kind = array.dtype().kind();
        // The dtype is judged when there are elements, since NumPy makes an empty list a float
        // array and an empty batch is allowed. Booleans are refused, so a mask is not taken for
        // the indices 0 and 1; so are ints beyond 64 bits, which NumPy stores as objects.
        if (array.ndim() != 1 || (array.size() > 0 && kind != 'i' && kind != 'u'))
            throw py::type_error("frame indices are a sequence of whole numbers, not " +
                                 py::repr(array.dtype()).cast<std::string>() + " of " + std::to_string(array.ndim()) +
                                 " dimensions");
        const std::int64_t count = frames();
        std::vector<int> positions(static_cast<std::size_t>(array.size()));
        // Takes the position counted from the start together with the index as given, so that an
        // error quotes what the caller wrote. One index outside the clip raises for the whole
        // request, before any frame is decoded.
        const auto place = [&](std::size_t i, std::int64_t position, const std::string& index) {
            if (position < 0 || position >= count) throw py::index_error(outside(index, count));
            positions[i] = static_cast<int>(position);
        };
        // Unsigned values are read apart from signed ones: 2**64 - 1 cast to a signed 64-bit
        // integer is -1 and would silently pick the last frame.
        if (kind == 'u') {
            const auto values = py::array_t<std::uint64_t, py::array::forcecast>::ensure(array);
            if (!values) throw py::error_already_set();
            for (py::ssize_t i = 0; i < values.size(); ++i) {
                const std::uint64_t index = values.at(i);
                // The comparison is made unsigned, before any cast. An index at or past the count
                // is passed on as -1, which place refuses while quoting the real number.
                place(static_cast<std::size_t>(i), index < std::uint64_t(count) ? std::int64_t(index) : -1, std::to_string(index));
            }
        } else {
            const auto values = py::array_t<std::int64_t, py::array::forcecast>::ensure(array);
            if (!values) throw py::error_already_set();
            for (py::ssize_t i = 0; i < values.size(); ++i) {
                const std::int64_t index = values.at(i);
                // With 10 frames -3 becomes 7, and -11 becomes -1 and is refused.
                place(static_cast<std::size_t>(i), index < 0 ? index + count : index, std::to_string(index));
            }
        }
        return positions;
    }

    // The frames at the positions, in their order: one (N, height, width,
    // channels) array filled in place, or a list of frames.
    py::object batch(const std::vector<int>& positions, bool as_array, int decoders) {
        // Checked before the input is locked or anything is decoded.
        if (decoders < 0) throw py::value_error("decoders must be 0 (the input's choice) or more");
        std::string reason;
        if (as_array) {
            picture_batch pictures(positions.size());
            // Carries an exception out of the callback. Thrown directly, it would pass through the
            // input's decoding code; kept here, it is thrown again once the input has returned.
            std::exception_ptr failure;
            int height = 0, width = 0;
            const bool done = with([&](cv::input_type& input) {
                // Asked for under the same lock as the frames and handed to release, which has no
                // frame to take a size from when no positions were given.
                height = input.get_height();
                width = input.get_width();
                brevane::clear_refusal();
                const bool made = input.for_frames_at(
                    positions,
                    [&](const cv::frame_ptr& frame, const std::size_t* places, std::size_t count) {
                        try {
                            // places are the rows of the result that the frame fills. For
                            // positions [5, 2, 5], frame 5 belongs in rows 0 and 2, so it can be
                            // decoded once and written twice.
                            pictures.fill(frame, places, count);
                            return true;
                        } catch (...) {
                            failure = std::current_exception();
                            // Tells the input to stop: the batch has failed, and decoding the rest
                            // would be wasted work.
                            return false;
                        }
                    },
                    decoders);
                if (!made) reason = cv::last_error();
                return made;
            });
            // Goes before the test of done, because the exception from fill says what went wrong,
            // while the input knows just that the callback asked it to stop.
            if (failure) std::rethrow_exception(failure);
            if (!done) throw error(with_reason("'" + uri_ + "' gave no batch of " + std::to_string(positions.size()) + " frames", reason));
            // Reached with the GIL held again and after every frame was placed, so the array can
            // be handed to Python.
            return pictures.release(height, width);
        }
        // The other form of the answer: frames are gathered as C++ pointers without the GIL and
        // wrapped for Python afterwards.
        std::vector<cv::frame_ptr> frames;
        const bool done = with([&](cv::input_type& input) {
            brevane::clear_refusal();
            const bool made = input.frames_at(positions, frames, decoders);
            if (!made) reason = cv::last_error();
            return made;
        });
        if (!done) throw error(with_reason("'" + uri_ + "' gave no batch of " + std::to_string(positions.size()) + " frames", reason));
        py::list list(frames.size());
        // Wraps the pointer and copies no pixels, so each Frame shows the buffers of the frame the
        // input gave.
        for (std::size_t i = 0; i < frames.size(); ++i) list[i] = py::cast(frame_handle{frames[i]});
        // The function returns py::object, a base of py::list, and the move hands the one
        // reference over in place of taking another.
        return std::move(list);
    }

    py::object get_batch(const py::object& indices, bool as_array, int decoders) {
        // Indices are resolved first, under a lock that is let go before batch takes its own. A
        // bad index thus raises before decoding starts.
        return batch(positions_of(indices), as_array, decoders);
    }

    py::object in_range(int start, int stop, int step, bool as_array, int decoders) {
        // Refused here as a ValueError, as Python's own range() does, while a range that the input
        // turns down becomes an IndexError below.
        if (step == 0) throw py::value_error("a range of frames needs a step other than 0");
        std::string reason;
        std::vector<int> positions;
        const bool listed = with([&](cv::input_type& input) {
            // The input itself lists the positions, so the rules for the ends of the range are its
            // own. This differs from a slice such as clip[a:b:c], which is cut to the clip and
            // does not raise.
            const bool done = input.positions_in_range(start, stop, step, positions);
            if (!done) reason = cv::last_error();
            return done;
        });
        if (!listed) throw py::index_error(reason + " of '" + uri_ + "'");
        return batch(positions, as_array, decoders);
    }

    // Works as in_range does: the input turns the times into positions under one lock, and batch
    // fetches them under another. If the input turns the times down, the whole request raises
    // IndexError and no frame is fetched.
    py::object at_times(const std::vector<double>& seconds, bool as_array, int decoders) {
        std::string reason;
        std::vector<int> positions;
        const bool listed = with([&](cv::input_type& input) {
            const bool done = input.positions_at_times(seconds, positions);
            if (!done) reason = cv::last_error();
            return done;
        });
        if (!listed) throw py::index_error(reason + " of '" + uri_ + "'");
        return batch(positions, as_array, decoders);
    }

    // An int gives a frame, a slice or a sequence of ints an array of them.
    py::object subscript(const py::object& key) {
        if (py::isinstance<py::slice>(key)) {
            py::ssize_t start = 0, stop = 0, step = 0, length = 0;
            // Cuts the slice to the clip as Python does for lists: with 100 frames, clip[90:200]
            // gives start 90 and length 10, and clip[::-1] gives start 99, step -1 and length 100.
            if (!key.cast<py::slice>().compute(frames(), &start, &stop, &step, &length)) throw py::error_already_set();
            std::vector<int> positions(static_cast<std::size_t>(length));
            // length already accounts for the step and its sign, so start + i * step stays within
            // the clip and fits an int.
            for (py::ssize_t i = 0; i < length; ++i) positions[static_cast<std::size_t>(i)] = static_cast<int>(start + i * step);
            return batch(positions, true, 0);
        }
        // NumPy arrays have the attribute __index__ whatever their shape, so they are kept out
        // here and read as lists of indices. NumPy's integer scalars are not arrays and give one
        // frame, as an int does.
        if (py::hasattr(key, "__index__") && !py::isinstance<py::array>(key))
            return py::cast(item(key));
        // Subscripts have no room for options, so a list or slice gives one array with the input's
        // own choice of decoders; get_batch takes both as arguments.
        return batch(positions_of(key), true, 0);
    }

    // Seeks clamp as the input does, whatever the size of the int given;
    // iteration goes on from where they land.
    void seek(const py::object& frame) {
        // Brings a huge int into range before the input clamps it further, so seek(2**70) goes to
        // the last frame and does not raise an overflow error.
        const int target = clamped_int(frame);
        // The position is read back from the input under the same lock, so next_ is where the seek
        // landed and not what was asked for. If the call raises, next_ keeps its old value.
        next_ = with([&](cv::input_type& input) {
            input.seek(target, false);
            return input.get_position();
        });
    }
    void seek_time(double seconds) {
        // nan compares false with everything, so clamping could not bring it to a frame.
        // Infinities are let through to the input.
        if (std::isnan(seconds)) throw py::value_error("seek_time takes a number of seconds, not nan");
        next_ = with([&](cv::input_type& input) {
            input.seek_time(seconds, false);
            return input.get_position();
        });
    }

    // The next frame of an iteration, or nothing past the end (an input
    // without frames sits at -1 after a seek, and has none to give).
    std::optional<frame_handle> next() {
        // The count is asked for on each step, so a seek back after the end makes the same
        // iteration give frames again.
        if (next_ < 0 || next_ >= frames()) return std::nullopt;
        frame_handle frame = frame_at(next_);
        // Moves on after the frame was fetched: when frame_at raises, the position stays and the
        // next step asks for the same frame again.
        ++next_;
        return frame;
    }

    // Read without asking the input, so it also works once the input is closed.
    int position() const { return next_; }

private:
    // The frame that iteration gives next. seek, seek_time and next change it; single frames and
    // batches do not, though they may move the input underneath.
    int next_ = 0;
};

// The sample frame with its picture shaped and, where the sound changes, an
// empty block of the new rate and channels in place of its own.
cv::frame_ptr changed_sample(const cv::frame_ptr& sample, const cv::transform_options& changes) {
    // The stage is told whether the sample has a picture at all, as one made from sound alone has
    // none to shape.
    cv::frame_transform stage(changes, static_cast<bool>(sample->get_image()));
    cv::frame_ptr shown = stage.shaped(sample);
    // No shaped frame came back, so a copy of the sample stands in for it and can take the new
    // sound block.
    if (!shown) shown.reset(new cv::frame_type(*sample));
    const cv::audio_ptr audio = sample->get_audio();
    if (audio && changes.changes_sound()) {
        // When the stage gave back the very frame it was handed, that frame belongs to the caller.
        // It is copied before its sound is replaced, so the Frame that Python passed in stays as
        // it was.
        if (shown == sample) shown.reset(new cv::frame_type(*sample));
        // A rate or channel count of 0 keeps the sample's own. For a 48000 Hz stereo sample and
        // rate=44100 the block is 44100 Hz, 2 channels and 0 samples: the store learns the format
        // and gets no sound to write.
        shown->set_audio(cv::audio_ptr(new cv::audio_block(cv::pcm16_block(
            changes.rate ? changes.rate : audio->frequency(), changes.channels ? changes.channels : audio->channels(), 0))));
    }
    return shown;
}

// The writing side: the constructor opens and starts the store, push hands it frames, and complete
// finishes the output. Letting the handle go without complete leaves the output unfinished.
class store_handle : public exclusive<cv::store_type> {
public:
    store_handle(std::string uri, const std::optional<frame_handle>& sample, const cv::transform_options& changes)
        : exclusive(std::move(uri), "store") {
        std::string reason;
        without_gil([&] {
            // Without a sample the store is opened with an empty pointer, and the plug-in decides
            // whether it can do without one.
            cv::frame_ptr shown = sample ? sample->frame : cv::frame_ptr();
            // The store is shown the sample as it will reach it.
            if (shown && !changes.changes_nothing()) shown = changed_sample(shown, changes);
            object_ = cv::open_store(uri_, shown);
            // Wrapped after opening, so frames pushed later go through the change first and the
            // store receives them in the form of the sample it was shown.
            if (object_ && !changes.changes_nothing()) object_ = cv::transforming(object_, changes);
            if (!object_) {
                reason = cv::last_error();
            } else {
                // Cleared after opening, so that the reason taken below comes from starting the
                // store and not from a refusal recorded while one was being found.
                brevane::clear_refusal();
                // Called on the outermost object, which is the stage when there is one, and before
                // the first push.
                if (!object_->init()) {
                    reason = with_reason("cannot start '" + uri_ + "'", cv::last_error());
                    // Drops the store while the GIL is still let go, and leaves the pointer empty
                    // so that one test below covers both failures. Here the reason already says
                    // 'cannot start', so the fallback text is for a store that could not be
                    // opened.
                    object_.reset();
                }
            }
            return true;
        });
        if (!object_) throw error(reason_or(reason, "no plug-in can write '" + uri_ + "'"));
    }

    // False for a frame that offers nothing; a refused picture or audio raises.
    bool push(const frame_handle& handle) {
        std::string reason;
        const bool taken = with([&](cv::store_type& store) {
            brevane::clear_refusal();
            // An empty frame is offered as well: the store has the first word, and what a refusal
            // means is settled after the call.
            const bool pushed = store.push(handle.frame);
            if (!pushed) reason = cv::last_error();
            return pushed;
        });
        const auto& frame = handle.frame;
        // A refusal is a plain False for a frame with neither picture nor sound, as nothing was
        // lost. With either of them it means lost content, so it raises and the text says what the
        // frame held.
        if (taken || (!frame->get_image() && !frame->get_audio())) return taken;
        throw error(with_reason("'" + uri_ + "' refused frame " + std::to_string(frame->get_position()) + " (" +
                                    cv::frame_contents(frame) + ")",
                                reason));
    }

    // The input's tags and chapters, for the output to carry; raises once writing has begun.
    void set_tags(const cv::media_tags& tags) {
        std::string reason;
        const bool taken = with([&](cv::store_type& store) {
            // As in push, an older refusal is dropped first so that the reason quoted is the
            // store's answer to these tags.
            brevane::clear_refusal();
            const bool set = store.set_tags(tags);
            if (!set) reason = cv::last_error();
            return set;
        });
        if (!taken) throw error(with_reason("'" + uri_ + "' cannot take the tags", reason));
    }

    // Raises with the store's reason when the output could not be finished.
    void complete() {
        std::string reason;
        const bool done = with([&](cv::store_type& store) {
            // Finishing may wait for pending work; it runs without the GIL and hears signals, so
            // Ctrl-C can reach it. The store stays open afterwards, and close or the end of the
            // with block lets it go.
            const bool finished = cv::completed(store);
            if (!finished) reason = cv::last_error();
            return finished;
        });
        if (!done) throw error(with_reason("cannot finish '" + uri_ + "'", reason));
    }
};

// Text from a file, which need not be UTF-8: bytes that are not come
// through as Python's surrogateescape gives them.
py::str file_text(const std::string& text) {
    PyObject* decoded = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogateescape");
    if (!decoded) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(decoded);
}

py::dict tags_dict(const cv::property_list& list) {
    py::dict tags;
    // Assigning to the dict keeps one value per key: when a key comes twice in the list, the later
    // value stands.
    for (const cv::property& entry : list) tags[file_text(entry.key)] = file_text(entry.value);
    return tags;
}

// Values that are whole decimal numbers become ints, the rest stay text.
py::dict properties_dict(const cv::property_list& list) {
    py::dict facts;
    for (const cv::property& entry : list) {
        const std::string& value = entry.value;
        // At most 18 characters, so the number is below 10**18 and std::stoll cannot overflow. A
        // minus sign is allowed in front but not alone: '48000' and '-12' become ints, while
        // '1.5', '-' and an empty value stay text. The test for empty comes first because value[0]
        // is read after it.
        const bool digits = !value.empty() && value.size() < 19 &&
                            value.find_first_not_of("0123456789", value[0] == '-' ? 1 : 0) == std::string::npos &&
                            value != "-";
        if (digits)
            facts[file_text(entry.key)] = py::int_(std::stoll(value));
        else
            facts[file_text(entry.key)] = file_text(value);
    }
    return facts;
}

using input_holder = std::shared_ptr<input_handle>;

// Holds a share of the input, so a loop straight over corvane.open(uri) keeps it alive. It has no
// position of its own: two iterations over one input draw on the same next_ and each gets frames
// the other does not.
struct frame_iterator {
    input_holder input;
};

}  // namespace

void bind_media(py::module_& module) {
    // Pictures and sound can be read but not replaced from Python, though timing and sar can be
    // set. The setters change the shared C++ frame.
    py::class_<frame_handle>(module, "Frame",
                             "A picture and/or a block of audio with timing. picture and audio are NumPy views of the "
                             "frame's own bytes; arrays given to the constructor are copied once into new buffers.")
        .def(py::init(&make_frame), py::arg("picture") = py::none(), py::arg("audio") = py::none(),
             py::arg("rate") = 0, py::arg("pts") = 0.0, py::arg("position") = 0, py::arg("duration") = 0.0,
             py::arg("sar") = std::make_pair(1, 1))
        .def_property_readonly("picture", [](const frame_handle& h) { return picture_view(h.frame->get_image()); },
                               "None, or (height, width, channels) uint8 or float32")
        .def_property_readonly("audio", [](const frame_handle& h) { return audio_view(h.frame->get_audio()); },
                               "None, or int16 (samples, channels)")
        .def_property_readonly("pixel_format",
                               [](const frame_handle& h) -> py::object {
                                   const auto picture = h.frame->get_image();
                                   // A frame of sound alone has no pixel format, so the answer is
                                   // None and not an error; rate does the same for a frame without
                                   // sound.
                                   if (!picture) return py::none();
                                   return py::str(brevane::to_string(picture->format->pixel_format));
                               })
        .def_property_readonly("rate",
                               [](const frame_handle& h) -> py::object {
                                   const auto audio = h.frame->get_audio();
                                   if (!audio) return py::none();
                                   return py::int_(audio->frequency());
                               })
        .def_property(
            "pts", [](const frame_handle& h) { return h.frame->get_pts(); },
            [](frame_handle& h, double pts) { h.frame->set_pts(pts); })
        .def_property(
            "position", [](const frame_handle& h) { return h.frame->get_position(); },
            [](frame_handle& h, int position) { h.frame->set_position(position); })
        .def_property(
            "duration", [](const frame_handle& h) { return h.frame->get_duration(); },
            [](frame_handle& h, double duration) { h.frame->set_duration(duration); })
        .def_property(
            "sar",
            [](const frame_handle& h) {
                // The frame answers through two output arguments; Python gets them as one tuple,
                // the same form that the setter takes.
                int numerator = 0, denominator = 0;
                h.frame->get_sar(numerator, denominator);
                return std::make_pair(numerator, denominator);
            },
            [](frame_handle& h, std::pair<int, int> sar) { h.frame->set_sar(sar.first, sar.second); })
        .def("__repr__", &frame_repr);

    py::class_<frame_iterator>(module, "_Frames")
        .def("__iter__", [](py::object self) { return self; })
        .def("__next__", [](frame_iterator& it) {
            auto frame = it.input->next();
            // The end of the clip is Python's StopIteration, while a frame that could not be
            // fetched has already raised corvane.Error from next(). So a broken file does not look
            // like a short one.
            if (!frame) throw py::stop_iteration();
            return *frame;
        });

    // Held by shared_ptr because an iterator shares ownership of it. close and uri are bound
    // through method_adaptor, as they are members of the base template, which has no Python class
    // of its own. Properties that ask the input take its lock and raise ValueError once it is
    // closed.
    py::class_<input_handle, input_holder>(module, "Input", "Frames of a clip or file; made by corvane.open(uri).")
        .def("__len__", &input_handle::frames)
        .def(
            "store_sample",
            [](input_handle& input, const frame_handle& first) {
                // The lambda runs without the GIL and reads just the C++ frame inside the handle.
                // The result is wrapped once the GIL is back.
                return frame_handle{input.with([&](cv::input_type& i) { return cv::store_sample(first.frame, i); })};
            },
            py::arg("first"),
            "The sample to make a store with for the input's frames: the first frame, with a black picture and an "
            "empty sound block added where it lacks the input's video or sound, so a movie store opens every stream "
            "the input has.")
        .def("__getitem__", &input_handle::subscript, py::arg("index"),
             "clip[k] is the frame at k (seeks there and fetches); clip[[3, 900, 17]] and clip[a:b:c] are get_batch "
             "of those frames, as one array.")
        .def("get_batch", &input_handle::get_batch, py::arg("indices"), py::arg("as_array") = true,
             py::arg("decoders") = 0,
             "The frames at indices, in the order given (duplicates too, negative ones from the end), each exact. "
             "Each frame is decoded once, in increasing order, so a stretch between keyframes is decoded once. "
             "as_array: one (N, height, width, channels) array, else a list of Frames. decoders: how many decoders "
             "may work at once (0: the input's choice, ?decoders=N or 1); more than 1 starts threads.")
        .def_property_readonly(
            "decode_starts", [](input_handle& h) { return h.with([](cv::input_type& i) { return i.decode_starts(); }); },
            "The frames from which decoding starts afresh (a movie's keyframes), increasing from 0: frames split there "
            "decode part by part as cheaply as whole.")
        .def("frames_in_range", &input_handle::in_range, py::arg("start"), py::arg("stop"), py::arg("step") = 1,
             py::arg("as_array") = true, py::arg("decoders") = 0,
             "get_batch of range(start, stop, step); IndexError when the range leaves the clip.")
        .def("frames_at_times", &input_handle::at_times, py::arg("seconds"), py::arg("as_array") = true,
             py::arg("decoders") = 0,
             "get_batch of the frame shown at each time, in seconds from the first frame's start.")
        .def("__iter__", [](const input_holder& input) { return frame_iterator{input}; },
             "Frames from the current position to the end, each one sought and fetched.")
        .def("seek", &input_handle::seek, py::arg("frame"),
             "Moves to a frame, clamped: below 0 to 0, at or past the end to the last frame (-1 for an input "
             "without frames).")
        .def("seek_time", &input_handle::seek_time, py::arg("seconds"),
             "Moves to the frame at a time in seconds (fps x seconds truncated), clamped as seek; nan raises ValueError.")
        .def("close", py::method_adaptor<input_handle>(&input_handle::close))
        .def("__enter__", [](py::object self) { return self; })
        .def("__exit__", [](input_handle& input, py::args) { input.close(); })
        .def_property_readonly("uri", py::method_adaptor<input_handle>(&input_handle::uri))
        .def_property_readonly("position", &input_handle::position, "The frame iteration goes on from.")
        .def_property_readonly("frames", &input_handle::frames)
        .def_property_readonly("fps", [](input_handle& h) { return h.with([](cv::input_type& i) { return i.fps(); }); })
        .def_property_readonly("duration",
                               [](input_handle& h) { return h.with([](cv::input_type& i) { return i.get_duration(); }); })
        .def_property_readonly("width",
                               [](input_handle& h) { return h.with([](cv::input_type& i) { return i.get_width(); }); })
        .def_property_readonly("height",
                               [](input_handle& h) { return h.with([](cv::input_type& i) { return i.get_height(); }); })
        .def_property_readonly("sar",
                               [](input_handle& h) {
                                   return h.with([](cv::input_type& i) {
                                       // Both numbers are read in one call under the lock, so they
                                       // belong together.
                                       int numerator = 0, denominator = 0;
                                       i.get_sar(numerator, denominator);
                                       return std::make_pair(numerator, denominator);
                                   });
                               })
        .def_property_readonly("has_video",
                               [](input_handle& h) { return h.with([](cv::input_type& i) { return i.has_video(); }); })
        .def_property_readonly("has_audio",
                               [](input_handle& h) { return h.with([](cv::input_type& i) { return i.has_audio(); }); })
        .def_property_readonly(
            "properties",
            [](input_handle& h) { return properties_dict(h.with([](cv::input_type& i) { return i.properties(); })); },
            "What else the input knows: container, audio.codec, audio.sample_rate, video.codec, ...")
        .def_property_readonly(
            "tags",
            [](input_handle& h) {
                // The tags are copied out under the lock without the GIL, and the dicts are built
                // from the copy afterwards with the GIL held.
                const cv::media_tags tags = h.with([](cv::input_type& i) { return i.tags(); });
                py::dict all;
                // All three keys are there for every input, so callers need not test for them; a
                // stream without tags gives an empty dict.
                all["container"] = tags_dict(tags.container);
                all["video"] = tags_dict(tags.video);
                all["audio"] = tags_dict(tags.audio);
                return all;
            },
            "The container's tags and the video and audio streams' ({'container': {'title': ...}, 'video': {}, "
            "'audio': {'language': 'fra'}}), common names lower case (title, artist, album, date, track, comment, "
            "language, encoder, ...), others as the file has them")
        .def_property_readonly(
            "chapters",
            [](input_handle& h) {
                py::list chapters;
                // The loop runs over a member of the temporary that with() returns, which the
                // language keeps alive for the whole loop because the member is named directly.
                // Reached through a function that returns a reference, it would be gone before the
                // first chapter.
                for (const cv::chapter& each : h.with([](cv::input_type& i) { return i.tags(); }).chapters) {
                    py::dict chapter;
                    chapter["start"] = each.start;
                    chapter["end"] = each.end;
                    chapter["title"] = file_text(each.title);
                    chapters.append(chapter);
                }
                return chapters;
            },
            "The chapters in order of their starts: dicts of start and end (seconds) and title")
        .def_property_readonly("module",
                               [](input_handle& h) { return h.with([](cv::input_type& i) { return i.module_name(); }); },
                               "The module whose plug-in made the input")
        .def_property_readonly("seekable", [](input_handle& h) {
            return h.with([](cv::input_type& i) { return i.is_seekable(); });
        })
        .def("__repr__", [](const input_handle& h) { return "<corvane.Input '" + h.uri() + "'>"; });

    module.def(
        "open",
        [](const py::object& uri, const py::object& size, const py::object& crop, const py::object& pad,
           const py::object& pixel, const py::object& fps, const py::object& rate, const py::object& channels,
           const py::object& resampler, const py::object& sample, const py::object& video, const py::object& audio) {
            // Filled by position, in the order in which transform_keywords declares its members.
            const transform_keywords changes{size, crop, pad, pixel, fps, rate, channels, resampler, sample};
            // The stream choice and the options are both worked out before the constructor runs,
            // so a bad keyword raises without the file being opened.
            return std::make_shared<input_handle>(uri_choosing_streams(uri_text(uri), video, audio), changes.options());
        },
        py::arg("uri"), py::kw_only(), py::arg("size") = py::none(), py::arg("crop") = py::none(),
        py::arg("pad") = py::none(), py::arg("pixel") = py::none(), py::arg("fps") = py::none(),
        py::arg("rate") = py::none(), py::arg("channels") = py::none(), py::arg("resampler") = py::none(),
        py::arg("sample") = py::none(), py::arg("video") = py::none(), py::arg("audio") = py::none(),
        "An input for the URI (a file path, 'template:', ...); raises corvane.Error with the reason when none serves it. "
        "size=(w, h) (one side None to keep the proportion), crop=(w, h, x, y), pad=(w, h, x, y), pixel='l8', "
        "fps=30 (or 29.97, '30000/1001', (30000, 1001)), rate=44100, channels=2 and resampler='soxr' change the "
        "frames on the way, as corvane copy's options do. video= and audio= choose the stream read: its number "
        "among the streams of its kind (from 0), 'lang:CODE' for the first of that language, or 'none'.");

    py::class_<store_handle>(module, "Store", "A sink for frames; made by corvane.store(uri, sample_frame).")
        .def("push", &store_handle::push, py::arg("frame"),
             "Hands the frame over; True when taken, False for a frame that carries nothing. Raises corvane.Error "
             "when the store refuses a picture or audio.")
        .def(
            "copy_tags",
            [](store_handle& store, input_handle& input) {
                // The input's call ends and frees its lock before the store's begins. The two
                // locks are not held together, so threads that copy tags between shared handles
                // cannot block each other.
                store.set_tags(input.with([](cv::input_type& i) { return i.tags(); }));
            },
            py::arg("input"),
            "Gives the store the input's tags and chapters to write (under those the store's URI sets), as "
            "corvane copy does; before the first push. Raises corvane.Error when writing has begun.")
        .def("complete", &store_handle::complete,
             "Finishes the output (waits for what is pending); raises corvane.Error with the reason when the output "
             "cannot be finished or put in place.")
        .def("close", py::method_adaptor<store_handle>(&store_handle::close), "Lets the store go without completing it.")
        .def("__enter__", [](py::object self) { return self; })
        .def("__exit__",
             [](store_handle& store, const py::object& type, py::args) {
                 // The store goes whether or not complete raises.
                 struct closing {
                     store_handle& store;
                     // Runs on the way out of __exit__, after complete has returned or thrown, so
                     // the store's resources go in either case.
                     ~closing() { store.close(); }
                 } closed{store};
                 // type is None when the with block ended normally. After an exception the output
                 // is not completed, just let go, and since nothing is returned the exception
                 // carries on to the caller.
                 if (type.is_none()) store.complete();
             })
        .def_property_readonly("uri", py::method_adaptor<store_handle>(&store_handle::uri))
        .def("__repr__", [](const store_handle& h) { return "<corvane.Store '" + h.uri() + "'>"; });

    module.def(
        "store",
        [](const py::object& uri, const std::optional<frame_handle>& sample_frame, const py::object& size,
           const py::object& crop, const py::object& pad, const py::object& pixel, const py::object& fps,
           const py::object& rate, const py::object& channels, const py::object& resampler,
           const py::object& sample) {
            // The same positional order as in corvane.open; there are no video or audio keywords,
            // as a store has no streams to choose from.
            const transform_keywords changes{size, crop, pad, pixel, fps, rate, channels, resampler, sample};
            // Python is the single owner: nothing else keeps a share of a store as iterators do of
            // an input, so a unique_ptr is enough.
            return std::make_unique<store_handle>(uri_text(uri), sample_frame, changes.options());
        },
        py::arg("uri"), py::arg("sample_frame") = py::none(), py::kw_only(), py::arg("size") = py::none(),
        py::arg("crop") = py::none(), py::arg("pad") = py::none(), py::arg("pixel") = py::none(),
        py::arg("fps") = py::none(), py::arg("rate") = py::none(), py::arg("channels") = py::none(),
        py::arg("resampler") = py::none(), py::arg("sample") = py::none(),
        "A store for the URI, shaped by the sample frame where the plug-in needs one (the first frame to push); the "
        "keywords change pushed frames as corvane.open's do, and complete() pushes what the change still holds.");
}

}  // namespace python
}  // namespace corvane
}  // namespace vesk
