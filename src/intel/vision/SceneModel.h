#pragma once
#include <QtGlobal>
#include <opencv2/core.hpp>
#include <opencv2/video/background_segm.hpp>
#include <vector>

// One camera's picture over its scans: a small levelled grey copy against a
// background model, so a box can be asked whether the pixels under it
// changed. When most of the picture changes at once the model starts again;
// if the shapes of the scene kept their places it was the light, otherwise
// something came close to the lens and stays changed against the scene as it
// was, for up to 30 s.
class SceneModel
{
public:
    // What one scan changed, in the model's small picture.
    class Change
    {
    public:
        // Whether the camera had a background to change against: its first
        // scan has none and reports nothing.
        bool modelled() const { return hasModel; }
        // The light changed and nothing came: the model started again.
        bool relitOnly() const { return relit; }
        // The areas that changed, in frame pixels.
        std::vector<cv::Rect> areas() const;
        // The share of a frame box's pixels that changed.
        double changeIn(const cv::Rect &box) const;
        // The same against the scene kept from before something came close.
        double arrivalIn(const cv::Rect &box) const;
        // Whether the box's picture is the last scan's moved as the whole
        // picture moved (a camera that shakes): it did not move itself.
        bool shookOnly(const cv::Rect &box) const;

    private:
        friend class SceneModel;
        double shareIn(const cv::Rect &box, const cv::Mat &mask) const;

        cv::Size frame;
        cv::Mat small;   // this scan's levelled picture
        cv::Mat changed; // against the background
        cv::Mat came;    // unlike the scene kept from before something came close
        cv::Mat shaken;  // the last scan's picture moved as the whole picture moved since
        bool hasModel = false;
        bool relit = false;
    };

    // This scan's grey picture at half size, of a frame of the given size.
    Change look(const cv::Mat &half, const cv::Size &frame, qint64 nowMs);

private:
    cv::Ptr<cv::BackgroundSubtractorMOG2> background;
    double level = 0; // mean grey of the last scan, before levelling
    cv::Mat scene;    // the levelled picture from before something large came close
    cv::Mat last;     // the levelled picture of the last scan
    qint64 sceneAtMs = 0;
};
