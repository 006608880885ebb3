#pragma once
#include <opencv2/objdetect.hpp>
#include <string>

// A cascade keeps the working images of its last scan until the next: over a
// large region at a fine step that is megabytes, held between scans for
// nothing. A fresh copy, built from the file as read once (2 to 4 ms, a
// quarter of reading the file again), gives them back; a trim then hands the
// pages to the system (a thread's arena would keep them resident). Should
// the copy fail, the old one goes on as it was.
class KeptCascade
{
public:
    bool empty() const { return live.empty(); }
    bool load(const std::string &path);
    void fresh();

    cv::CascadeClassifier live;

private:
    cv::FileStorage file;
};
