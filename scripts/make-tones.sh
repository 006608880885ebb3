#!/usr/bin/env bash
# Regenerates the console's tone files in assets/sounds from synthesised
# waveforms. The committed files are the output of this script; run it only
# to change a sound.
set -euo pipefail
out="$(cd "$(dirname "$0")/.." && pwd)/assets/sounds"
mkdir -p "$out"

tone() { # name seconds expression
    ffmpeg -hide_banner -loglevel error -y -f lavfi \
        -i "aevalsrc=exprs='$3':sample_rate=44100:duration=$2" \
        -ac 1 -c:a libmp3lame -b:a 64k -map_metadata -1 -bitexact "$out/$1.mp3"
}

# Two alternating pitches, four beats: urgent but short.
tone alert 0.64 '0.45*sin(2*PI*(if(lt(mod(t,0.16),0.08),880,660))*t)*min(t/0.004,1)*min((0.64-t)/0.02,1)'
# One soft ping that dies away.
tone info 0.3 '0.35*sin(2*PI*1046*t)*exp(-12*t)*min(t/0.003,1)'
# A rising fifth and octave, each note entering in turn.
tone boot 0.9 '0.3*(sin(2*PI*523*t)+gte(t,0.15)*sin(2*PI*784*t)+gte(t,0.3)*sin(2*PI*1046*t))/2*exp(-2.2*t)*min(t/0.005,1)'
# A low, slowly breathing pad under the boot lines; it fades out on its own.
tone boot-bed 7 '0.25*(sin(2*PI*110*t)+0.6*sin(2*PI*165*t)+0.35*sin(2*PI*220.5*t))*(0.75+0.25*sin(2*PI*0.4*t))*min(t/1.5,1)*min((7-t)/2,1)'
