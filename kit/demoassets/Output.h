// Writing what the generator made: PNG copies, picture members, archives, masks, sound, movie.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "kit/demoassets/Art.h"

bool MakeDirs(const std::string& path, std::string* error);
bool WriteFileBytes(const std::string& path, const std::string& bytes, std::string* error);

bool WritePicturePng(const std::string& path, const Picture& pic, std::string* error);
// The member bytes of a picture in its stored kind (BM, CM or AM).
bool EncodePicture(const Picture& pic, std::string& member, std::string* error);
bool WriteArchive(const std::string& path, const std::vector<std::pair<std::string, std::string>>& members,
                  std::string* error);

// Sound.cpp: sound.arc, se.arc, sysvoice.arc, scrvoice.arc in dir.
bool MakeSounds(const std::string& dir, std::string* error);
// Movie.cpp: the opening movie.
bool MakeMovie(const std::string& path, std::string* error);
