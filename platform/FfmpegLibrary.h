// The FFmpeg functions the movie player calls, loaded from the shared libraries when the first
// movie opens. Linked at build time, FFmpeg and what it depends on are over a hundred shared
// objects that every start would map and relocate before main, for a movie most starts never
// play. Only platform/MoviePlayer.cpp includes this.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#define TB_FFMPEG_FUNCTIONS(X)                                                                            \
    X(avformat, avformat_open_input) X(avformat, avformat_find_stream_info) X(avformat, avformat_close_input) \
    X(avformat, av_find_best_stream) X(avformat, av_read_frame)                                           \
    X(avcodec, avcodec_find_decoder) X(avcodec, avcodec_alloc_context3) X(avcodec, avcodec_free_context)  \
    X(avcodec, avcodec_parameters_to_context) X(avcodec, avcodec_open2) X(avcodec, avcodec_send_packet)   \
    X(avcodec, avcodec_receive_frame) X(avcodec, av_packet_alloc) X(avcodec, av_packet_free)              \
    X(avcodec, av_packet_unref)                                                                           \
    X(avutil, av_frame_alloc) X(avutil, av_frame_free) X(avutil, av_frame_unref) X(avutil, av_frame_move_ref) \
    X(avutil, av_channel_layout_default) X(avutil, av_channel_layout_uninit) X(avutil, av_log_set_level)  \
    X(swresample, swr_alloc_set_opts2) X(swresample, swr_init) X(swresample, swr_free)                    \
    X(swresample, swr_get_out_samples) X(swresample, swr_convert)                                         \
    X(swscale, sws_getCachedContext) X(swscale, sws_scale) X(swscale, sws_freeContext)

struct CFfmpegLibrary {
#define TB_FFMPEG_POINTER(lib, name) decltype(&::name) name = nullptr;
    TB_FFMPEG_FUNCTIONS(TB_FFMPEG_POINTER)
#undef TB_FFMPEG_POINTER
};

// The functions, loaded on the first call (later calls return the same table); null when a
// library or a function is missing, and then no movie opens.
const CFfmpegLibrary* FfmpegLibrary();
