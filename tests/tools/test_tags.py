"""Tags and chapters: read as ffprobe reads them, carried by corvane copy from
format to format as ffmpeg carries them, set by a store's URI, bounded on
hostile files. Every file is made here with the ffmpeg command."""
import json
import os
import subprocess

CORVANE = os.path.join(os.environ["CORVANE_BIN_DIR"], "corvane")
COMMON = {"title", "artist", "album", "album_artist", "date", "track", "disc", "genre", "comment", "copyright",
          "license", "language", "encoder"}
ALIASES = {"tracknumber": "track", "description": "comment", "software": "encoder", "albumartist": "album_artist"}


def run(*args, cwd):
    return subprocess.run(list(args), cwd=cwd, check=True, capture_output=True).stdout


def info(path, cwd):
    return json.loads(run(CORVANE, "info", path, "--json", cwd=cwd))


def name(key):
    lower = ALIASES.get(key.lower(), key.lower())
    return lower if lower in COMMON else key


def probe(path, cwd):
    return json.loads(run("ffprobe", "-v", "error", "-show_format", "-show_streams", "-show_chapters", "-of", "json",
                          path, cwd=cwd))


def probed_tags(probed, streams=False):
    """ffprobe's format tags by our names; for sound alone with the stream's
    (Ogg keeps its comments there)."""
    tags = {name(k): v for k, v in probed["format"].get("tags", {}).items()}
    if streams:
        for stream in probed["streams"]:
            tags.update({name(k): v for k, v in stream.get("tags", {}).items()})
    return tags


def probed_chapters(probed):
    return [(round(float(c["start_time"]), 6), round(float(c["end_time"]), 6), c.get("tags", {}).get("title"))
            for c in probed["chapters"]]


def our_chapters(facts):
    return [(round(c["start"], 6), round(c["end"], 6), c["title"]) for c in facts["chapters"]]


SONG = {"title": "Song Title", "artist": "Some Artist", "album": "The Album", "date": "2024", "genre": "Rock",
        "comment": "a comment \u00e9\u00e8", "copyright": "(c) nobody"}


def test_sound_tags_read_as_ffprobe_and_kept_by_copy_wav_flac_ogg_mp3(tmp_path):
    metadata = [arg for key, value in SONG.items() for arg in ("-metadata", key + "=" + value)]
    run("ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=0.5", *metadata, "song.wav",
        cwd=tmp_path)
    facts = info("song.wav", tmp_path)
    assert facts["plugin"] == "sndfile"
    # What libsndfile has fields for; ffmpeg's WAV track (IPRT) is not one of them.
    assert {k: v for k, v in facts["tags"].items() if k != "encoder"} == SONG
    assert facts["tags"] == {k: v for k, v in probed_tags(probe("song.wav", tmp_path)).items() if k != "track"}
    assert facts["properties"]["tag.title"] == "Song Title"
    # The track set on the way, then carried with the rest.
    steps = [("song.wav", "song.flac?track=3"), ("song.flac", "song.ogg"), ("song.ogg", "song.mp3")]
    for source, target in steps:
        run(CORVANE, "copy", source, target, cwd=tmp_path)
        path = target.split("?")[0]
        probed = probed_tags(probe(path, tmp_path), streams=True)
        for key, value in dict(SONG, track="3").items():
            if path.endswith(".mp3") and key == "copyright":
                continue  # libsndfile's MP3 writer has no frame for it
            assert probed.get(key) == value, (path, key, probed)
        # Read back as ffprobe reads it.
        ours = info(path, tmp_path)["tags"]
        assert ours == {k: probed.get(k) for k in ours} and set(ours) >= set(SONG) - {"copyright"} | {"track"}


def test_movie_tags_and_chapters_equal_ffprobe_and_kept_by_copy_mkv_to_mp4(tmp_path):
    (tmp_path / "meta.txt").write_text(
        ";FFMETADATA1\ntitle=Movie Title\nartist=Director\nalbum=Collection\ndate=2023\ncomment=made here\n"
        "custom_key=Custom Value\n"
        "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=500\ntitle=Opening\n"
        "[CHAPTER]\nTIMEBASE=1/1000\nSTART=500\nEND=1000\ntitle=Middle\n")
    run("ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1", "-f", "lavfi", "-i",
        "sine=duration=1", "-i", "meta.txt", "-map", "0", "-map", "1", "-map_metadata", "2", "-map_chapters", "2",
        "-metadata:s:a:0", "language=fra", "-c:v", "libx264", "-c:a", "aac", "-shortest", "movie.mkv", cwd=tmp_path)
    facts = info("movie.mkv", tmp_path)
    probed = probe("movie.mkv", tmp_path)
    assert facts["tags"] == probed_tags(probed)
    assert facts["tags"]["CUSTOM_KEY"] == "Custom Value"
    assert our_chapters(facts) == probed_chapters(probed) == [(0, 0.5, "Opening"), (0.5, 1, "Middle")]
    audio = [s for s in probed["streams"] if s["codec_type"] == "audio"][0]
    assert facts["audio"]["tags"] == {name(k): v for k, v in audio["tags"].items()}
    assert facts["audio"]["tags"]["language"] == "fra"
    assert facts["properties"]["chapter.1.title"] == "Middle"

    run(CORVANE, "copy", "movie.mkv", "movie.mp4", cwd=tmp_path)
    run("ffmpeg", "-v", "error", "-i", "movie.mkv", "-map_metadata", "0", "peer.mp4", cwd=tmp_path)
    ours, peers = probe("movie.mp4", tmp_path), probe("peer.mp4", tmp_path)
    assert ours["format"]["tags"] == peers["format"]["tags"]
    assert probed_chapters(ours) == probed_chapters(peers) == probed_chapters(probed)
    assert [s["tags"].get("language") for s in ours["streams"]] == [s["tags"].get("language") for s in peers["streams"]]
    assert our_chapters(info("movie.mp4", tmp_path)) == probed_chapters(probed)


def test_store_query_sets_and_clears_tags(tmp_path):
    run("ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=duration=0.3", "-metadata", "title=Old", "-metadata",
        "artist=Kept", "in.wav", cwd=tmp_path)
    run(CORVANE, "copy", "in.wav", "out.mka?title=New%20Title&language=ger&album=Set", cwd=tmp_path)
    probed = probe("out.mka", tmp_path)
    assert probed_tags(probed)["title"] == "New Title"
    assert probed_tags(probed)["artist"] == "Kept"
    assert probed["streams"][0]["tags"]["language"] == "ger"
    run(CORVANE, "copy", "in.wav", "cleared.flac?title=", cwd=tmp_path)
    tags = info("cleared.flac", tmp_path)["tags"]
    assert "title" not in tags and tags["artist"] == "Kept"


def test_hostile_tags_are_bounded_and_counted(tmp_path):
    lines = [";FFMETADATA1"] + ["key%05d=value %d" % (i, i) for i in range(3000)] + ["big=" + "x" * (1 << 20)]
    (tmp_path / "bad.txt").write_text("\n".join(lines) + "\n")
    run("ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=duration=0.3", "-i", "bad.txt", "-map", "0",
        "-map_metadata", "1", "-c:a", "flac", "bad.mka", cwd=tmp_path)
    facts = info("bad.mka", tmp_path)
    probed = probe("bad.mka", tmp_path)["format"]["tags"]
    assert len(probed) == 3002  # with the big one and the encoder
    assert len(facts["tags"]) == 1000 and "BIG" not in facts["tags"]
    assert facts["properties"]["tags.dropped"] == 3002 - 1000
    # The copy carries what was kept, and no more.
    run(CORVANE, "copy", "bad.mka", "copy.mka", cwd=tmp_path)
    copied = probed_tags(probe("copy.mka", tmp_path))
    assert set(copied) - {"encoder"} == set(facts["tags"]) and copied["KEY00000"] == "value 0"
