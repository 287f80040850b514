#pragma once
// Inputs whose header OpenCV's PNG decoder takes but whose pixels it cannot
// decode, of both kinds a decode fails in: an empty picture, or a throw.
#include <string>
#include <vector>

struct UndecodablePicture {
  std::string what;
  std::string name;   // a file name for it
  std::string bytes;
  bool decoderThrows;  // cv::imdecode throws rather than returning an empty picture
};

std::vector<UndecodablePicture> undecodablePictures();

// Checks each row against the linked OpenCV: its header is read as a
// picture's, and decoding it fails the way the row says.
void expectUndecodable(const std::vector<UndecodablePicture>& rows);
