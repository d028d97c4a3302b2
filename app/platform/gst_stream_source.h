#pragma once

// A GStreamer source for the files a download is still writing (platform/growing_file.h), for
// addresses "qingchuan-stream:///N". It reads what has come and waits for the rest on its
// streaming thread, telling the pipeline that it is buffering meanwhile (BUFFERING below 100,
// then 100 once enough has come to play on); a download that failed ends it with a resource
// error once what had come is read. It offers push mode only, seekable in bytes, as an http
// source does: nothing downstream reads at the end of the file before its turn.
//
// Registered once, after gst_init, before a playbin is made.
bool registerGrowingFileSource();
