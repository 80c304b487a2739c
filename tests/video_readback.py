#!/usr/bin/env python3
"""kopa-cli video decoded back by FFmpeg's own command-line tools: the streams, every sample of
the sound against kopa-cli render, and frames at chosen times against kopa-cli frame --sample
of the same moment, pixel for pixel.

Usage: video_readback.py KOPA_CLI
"""
import json
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
SONG = ROOT / 'examples' / 'arcade.ptf'


def run(*args, **kwargs):
    return subprocess.run([str(a) for a in args], check=True, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, **kwargs).stdout


def decoded_frame(video, k):
    return run('ffmpeg', '-v', 'error', '-i', video, '-vf', f'select=eq(n\\,{k})', '-vsync', '0',
               '-frames:v', '1', '-f', 'rawvideo', '-pix_fmt', 'bgr0', '-')


def screen_at(cli, work, sample):
    png = work / f'screen-{sample}.png'
    run(cli, 'frame', png, SONG, '--sample', sample)
    return run('ffmpeg', '-v', 'error', '-i', png, '-f', 'rawvideo', '-pix_fmt', 'bgr0', '-')


def check(cli, work, fps, chosen):
    video = work / f'arcade-{fps}.mp4'
    args = [cli, 'video', SONG, video] + ([] if fps == 30 else ['--fps', fps])
    run(*args)
    streams = json.loads(run('ffprobe', '-v', 'error', '-show_streams', '-of', 'json', video))
    kinds = {s['codec_type']: s for s in streams['streams']}
    v, a = kinds['video'], kinds['audio']
    assert (v['codec_name'], v['width'], v['height']) == ('h264', 640, 400), v
    assert v['r_frame_rate'] == f'{fps}/1', v['r_frame_rate']
    assert (a['codec_name'], a['sample_rate'], a['channels']) == ('alac', '22050', 1), a

    wav = work / 'arcade.wav'
    run(cli, 'render', SONG, wav, '--format', 's16')
    rendered = wav.read_bytes()[44:]
    heard = run('ffmpeg', '-v', 'error', '-i', video, '-map', '0:a', '-f', 's16le', '-')
    assert heard == rendered, f'the sound differs from the render ({len(heard)} bytes against ' \
                              f'{len(rendered)})'
    samples = len(rendered) // 2
    frames = -(-samples * fps // 22050)
    counted = json.loads(run('ffprobe', '-v', 'error', '-count_frames', '-select_streams', 'v',
                             '-show_entries', 'stream=nb_read_frames', '-of', 'json', video))
    assert int(counted['streams'][0]['nb_read_frames']) == frames, (counted, frames)

    for k in chosen + [frames - 1]:
        sample = k * 22050 // fps
        assert decoded_frame(video, k) == screen_at(cli, work, sample), \
            f'frame {k} at {fps} fps is not the screen at sample {sample}'
    assert decoded_frame(video, chosen[0]) != decoded_frame(video, chosen[1]), 'the screen moves'


def main():
    cli = sys.argv[1]
    with tempfile.TemporaryDirectory() as folder:
        work = Path(folder)
        check(cli, work, 30, [0, 40, 100])
        check(cli, work, 24, [7, 61])
    print('video read back: ok')


if __name__ == '__main__':
    main()
