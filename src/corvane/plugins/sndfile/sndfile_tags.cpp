/*
 * Carries tags between media_tags and libsndfile's string fields. Both directions walk one table,
 * so a pair added there is read and written alike.
 */
#include "sndfile_tags.hpp"

#include <cstring>

namespace vesk {
namespace corvane {
namespace cv {
namespace {

struct string_field {
    int field;
    const char* name;
};

const string_field fields[] = {
    {SF_STR_TITLE, "title"},     {SF_STR_ARTIST, "artist"},       {SF_STR_ALBUM, "album"},
    {SF_STR_DATE, "date"},       {SF_STR_TRACKNUMBER, "track"},   {SF_STR_GENRE, "genre"},
    {SF_STR_COMMENT, "comment"}, {SF_STR_COPYRIGHT, "copyright"}, {SF_STR_LICENSE, "license"},
    {SF_STR_SOFTWARE, "encoder"},
};

}  // namespace

media_tags read_sndfile_tags(SNDFILE* file) {
    media_tags tags;
    for (const string_field& each : fields) {
        const char* value = sf_get_string(file, each.field);
        // The scan stops one byte past longest_tag_value: a huge string is not copied whole, yet
        // an overlong one still differs in length from one that just fits.
        if (value) add_tag(tags.container, each.name, std::string(value, ::strnlen(value, longest_tag_value + 1)), tags.dropped);
    }
    return tags;
}

void write_sndfile_tags(SNDFILE* file, const media_tags& tags) {
    for (const string_field& each : fields) {
        std::string value = property_value(tags.container, each.name);
        if (value.empty()) value = property_value(tags.audio, each.name);
        if (!value.empty()) sf_set_string(file, each.field, value.c_str());
    }
}

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
