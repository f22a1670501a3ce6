/*
 * Builds the list of metadata tags that users start with, as one constant vector behind a global
 * handle. A small helper appends one tag per call, so the order of the calls is the order of the
 * list. Positions matter as well as ids, since the tests read rows by index. The list is built
 * once and then shared for reading.
 */
#include "service/tables/default_meta_tags.h"

using io::swagger::server::model::Metatag;

namespace {

// The genre choices: 195 names joined by "//" (1967 characters); "Pop/Funk" is one name.
constexpr char kGenreOptions[] =
    "Blues//Classic Rock//Country//Dance//Disco//Funk//Grunge//Hip-Hop//Jazz//Metal//New Age//"
    "Oldies//Other//Pop//R&B//Rap//Reggae//Rock//Techno//Industrial//Alternative//Ska//Death Metal//"
    "Pranks//Soundtrack//Euro-Techno//Ambient//Trip-Hop//Vocal//Jazz+Funk//Fusion//Trance//"
    "Classical//Instrumental//Acid//House//Game//Sound Clip//Gospel//Noise//Alt. Rock//Bass//Soul//"
    "Punk//Space//Meditative//Instrumental Pop//Instrumental Rock//Ethnic//Gothic//Darkwave//"
    "Techno-Industrial//Electronic//Pop-Folk//Eurodance//Dream//Southern Rock//Comedy//Cult//"
    "Gangsta Rap//Top 40//Christian Rap//Pop/Funk//Jungle//Native American//Cabaret//New Wave//"
    "Psychedelic//Rave//Showtunes//Trailer//Lo-Fi//Tribal//Acid Punk//Acid Jazz//Polka//Retro//"
    "Musical//Rock & Roll//Hard Rock//Folk//Folk-Rock//National Folk//Swing//Fast-Fusion//Bebop//"
    "Latin//Revival//Celtic//Bluegrass//Avantgarde//Gothic Rock//Progressive Rock//Psychedelic Rock//"
    "Symphonic Rock//Slow Rock//Big Band//Chorus//Easy Listening//Acoustic//Humour//Speech//Chanson//"
    "Opera//Chamber Music//Sonata//Symphony//Booty Bass//Primus//Porn Groove//Satire//Slow Jam//"
    "Club//Tango//Samba//Folklore//Ballad//Power Ballad//Rhythmic Soul//Freestyle//Duet//Punk Rock//"
    "Drum Solo//A Cappella//Euro-House//Dance Hall//Goa//Drum & Bass//Club-House//Hardcore//Terror//"
    "Indie//BritPop//Afro-Punk//Polsk Punk//Beat//Christian Gangsta Rap//Heavy Metal//Black Metal//"
    "Crossover//Contemporary Christian//Christian Rock//Merengue//Salsa//Thrash Metal//Anime//JPop//"
    "Synthpop//Abstract//Art Rock//Baroque//Bhangra//Big Beat//Breakbeat//Chillout//Downtempo//Dub//"
    "EBM//Eclectic//Electro//Electroclash//Emo//Experimental//Garage//Global//IDM//Illbient//"
    "Industro-Goth//Jam Band//Krautrock//Leftfield//Lounge//Math Rock//New Romantic//Nu-Breakz//"
    "Post-Punk//Post-Rock//Psytrance//Shoegaze//Space Rock//Trop Rock//World Music//Neoclassical//"
    "Audiobook//Audio Theatre//Neue Deutsche Welle//Podcast//Indie Rock//G-Funk//Dubstep//"
    "Garage Rock//Psybient//None//Cover//Remix";

// Fills a local vector and returns it into the static, so other code only ever sees the finished
// list, through a const reference.
const std::vector<Metatag>& defaultMetaTagsInstance() {
  static const std::vector<Metatag> table = [] {
    std::vector<Metatag> tags;
    // Matches the number of add calls below, so the vector does not reallocate while it grows. A
    // further tag would still fit, but this number and the sizes in the tests should follow it.
    tags.reserve(54);
    // Takes the description before the label, and both are plain strings, so the compiler does not
    // notice if a row swaps them.
    auto add = [&tags](const char* id, const char* desc, const char* label, const char* type, int32_t group,
                       int32_t included, const char* options = "") {
      // The empty string between group and included is the tag's value, which no row can set. The
      // options stay empty too unless a row passes a last argument.
      tags.emplace_back(id, desc, label, type, group, "", included, options);
    };
    // Rows up to the artwork carry groups 0 to 3. A row inserted here moves each later tag by one
    // position.
    add("title", "The name of the track or project.", "Title", "text", 0, 3);
    add("artist", "The primary performer or creator.", "Artist", "text", 0, 3);
    add("album", "The collection or album name.", "Album", "text", 0, 3);
    add("tracknum", "", "Track Number", "number", 0, 3);
    add("created", "The recording or release date.", "Date", "date", 0, 3);
    // The only row with options; the choices travel as one string that the reader splits at the
    // double slashes.
    add("genre", "The style or category of the music.", "Genre", "text", 0, 3, kGenreOptions);
    // An included number of 0 leaves the tag out of the default set, although its neighbours in
    // group 0 have 3.
    add("description", "", "Description", "text", 0, 0);
    add("publisher", "The organization responsible for publishing rights.", "Publisher", "text", 1, 0);
    add("copyright", "Copyright and licensing information.", "Copyright", "text", 1, 0);
    add("keywords", "keywords", "Keywords", "text", 1, 0);
    // The only tag of group 1 with a nonzero included number.
    add("composer", "", "Composer", "text", 1, 3);
    add("performer", "", "Performer", "text", 1, 0);
    add("director", "", "Director", "text", 1, 0);
    // This tag and the next are the only ones with 1 as the included number; any nonzero number
    // counts as included in the tests.
    add("upc", "Universal Product Code", "UPC/EAN", "text", 2, 1);
    add("isrc", "International Standard Recording Code for unique track identification.", "ISRC", "text", 2, 1);
    // The only tag of type "image" and the only one in group 3.
    add("artwork", "Embedded image files for cover art.", "Album Artwork", "image", 3, 3);
    // Group 4: no description; "txt" except for the numeric tags.
    add("acknowledgement", "", "Acknowledgement", "txt", 4, 0);
    // The only tag of group 4 that is included, and the only one in the list with the number 2.
    add("album_artist", "", "Album Artist", "txt", 4, 2);
    add("arranger", "", "Arranger", "txt", 4, 0);
    add("art_director", "", "Art Director", "txt", 4, 0);
    add("category", "", "Category", "txt", 4, 0);
    add("comment", "", "Comment", "txt", 4, 0);
    add("compilation", "", "Compilation", "number", 4, 0);
    add("conductor", "", "Conductor", "txt", 4, 0);
    add("credits", "", "Credits", "txt", 4, 0);
    // The id is spelt with k and the label with c; lookups by id need "disk".
    add("disk", "", "Disc", "number", 4, 0);
    add("encoder", "", "Encoder", "txt", 4, 0);
    add("episode", "", "Episode", "txt", 4, 0);
    add("episode_id", "", "Episode id", "txt", 4, 0);
    add("exec_producer", "", "Executive Producer", "txt", 4, 0);
    add("gapless", "", "Gapless", "number", 4, 0);
    // Here "group" is the id of a tag and has nothing to do with the group number passed as the
    // fifth argument.
    add("group", "", "Group", "txt", 4, 0);
    add("language", "", "Language", "txt", 4, 0);
    add("location", "", "Location", "txt", 4, 0);
    // The rows look alphabetical, but "lyrics" stands before "lyricist", so sorting them by id
    // would change the fixed order.
    add("lyrics", "", "Lyrics", "txt", 4, 0);
    add("lyricist", "", "Lyricist", "txt", 4, 0);
    add("media", "", "Media", "number", 4, 0);
    add("network", "", "TV Network", "number", 4, 0);
    add("online_info", "", "Online Info", "txt", 4, 0);
    add("original_artist", "", "Original Artist", "txt", 4, 0);
    add("pdate", "", "Purchase Date", "txt", 4, 0);
    add("phono_rights", "", "Phono Rights", "txt", 4, 0);
    add("rating", "", "Rating", "number", 4, 0);
    add("record_company", "", "Record Company", "txt", 4, 0);
    add("season", "", "Season", "txt", 4, 0);
    add("show", "", "Show", "txt", 4, 0);
    add("song_description", "", "Song Description", "txt", 4, 0);
    add("sound_engineer", "", "Sound Engineer", "txt", 4, 0);
    add("tempo", "", "Tempo", "number", 4, 0);
    add("thanks", "", "Thanks", "txt", 4, 0);
    add("tool", "", "Tool", "txt", 4, 0);
    // A different tag from "tracknum" above, which is a number and included; this one is free text
    // and not included.
    add("track", "", "Track", "txt", 4, 0);
    add("url", "", "URL", "txt", 4, 0);
    add("writer", "", "Writer", "txt", 4, 0);
    return tags;
  }();
  return table;
}

}  // namespace

// Holds only the address of the function and needs no code to run, so it can be used from
// initialisers in other source files.
constinit const StaticTable<std::vector<Metatag>> defaultMetaTags{&defaultMetaTagsInstance};

namespace {
// The comma expression calls get() for its effect and throws the result away; true merely gives
// the constant a value.
[[maybe_unused]] const bool defaultMetaTagsBuiltAtStartUp = (defaultMetaTags.get(), true);
}  // namespace
