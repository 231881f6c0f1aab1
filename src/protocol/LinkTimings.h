#pragma once

// Every time limit of the device conversations, in one place (milliseconds).
namespace LinkTimings {
constexpr int kDownloadReplyMs = 1000;     // each request of a download
constexpr int kUploadShortReplyMs = 1000;  // upload steps that answer quickly
constexpr int kUploadLongReplyMs = 2000;   // upload steps that take the device longer
constexpr int kRebootReplyMs = 2000;       // the reboot request
constexpr int kUserUploadPauseMs = 100;    // between two user records of an upload
constexpr int kDiscoveryReceiveMs = 500;   // one receive of discovery
constexpr int kDiscoveryQuietMs = 1000;    // silence that ends a discovery
}  // namespace LinkTimings
