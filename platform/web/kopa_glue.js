// The page side of the KOPA module (linked in front of the generated code, so it shares its
// scope: FS, IDBFS, HEAPU8 and the exported _kopa_web_* functions).
//
// - Persistent storage: IndexedDB (IDBFS) mounted at /home/web_user before main runs; every
//   change to the file system is written back shortly after it happens.
// - window.kopa: the page's interface, for the page's own buttons and for tests.
// - Sound starts on the first key or click, as browsers require a user gesture.

var KOPA_HOME = '/home/web_user';
var KOPA_WIDTH = 640;
var KOPA_HEIGHT = 400;
// Recorded sound beyond silence is kept up to this many samples (about 50 minutes).
var KOPA_AUDIO_LIMIT = 64 * 1024 * 1024;

var kopa = {
  ready: false,
  ended: false,
  startFailed: false,
  // Milliseconds from the start of the page's load to the first frame presented.
  firstFrameMs: null,
  // False while changes to the files wait to be written to the browser's storage.
  storageSynced: true,
  // False once the recording reached KOPA_AUDIO_LIMIT and stopped.
  audioComplete: true,
  // True while another page of KOPA runs on the same storage; this one starts when it closes.
  waiting: false,
  // How many copies of unsaved work earlier pages left (the newest is recovered first).
  recoverable: 0,

  // The last presented frame: 640 x 400 RGBA bytes, or null before the first frame.
  frame: function () {
    var at = _kopa_web_frame();
    return at ? HEAPU8.slice(at, at + KOPA_WIDTH * KOPA_HEIGHT * 4) : null;
  },
  // Every sample the audio callback produced since the page loaded.
  audio: function () { return kopaAudio.samples(); },
  // The edited song as .ptf bytes.
  song: function () {
    var at = _kopa_web_song();
    return HEAPU8.slice(at, at + _kopa_web_song_size());
  },
  // Pass times of the main loop: number of passes, their sum, mean and longest in milliseconds.
  passStats: function () {
    var at = _kopa_web_pass_stats() / 8;
    var count = HEAPF64[at];
    return { passes: count, totalMs: HEAPF64[at + 1], meanMs: count ? HEAPF64[at + 1] / count : 0,
             maxMs: HEAPF64[at + 2] };
  },
  // For the figures: runs `count` passes back to back and answers their mean in microseconds.
  timePasses: function (count) { return _kopa_web_time_passes(count); },
  // Loads a song file chosen on the user's computer (a File or Blob with a name).
  loadFromComputer: function (file) {
    return file.arrayBuffer().then(function (buffer) {
      var name = kopaSafeName(file.name, '.ptf');
      var folder = '/tmp/kopa-upload';
      FS.mkdirTree(folder);
      var path = folder + '/' + name;
      FS.writeFile(path, new Uint8Array(buffer));
      var loaded = ccall('kopa_web_load', 'number', ['string', 'string'],
                         [path, KOPA_HOME + '/' + name]) === 1;
      FS.unlink(path);
      return loaded;
    });
  },
  // Opens the newest unsaved work an earlier page left; answers whether it was loaded.
  recover: function () { return _kopa_web_recover() === 1; },
  // The last file chosen for loading or saving, empty until then.
  fileName: function () { return UTF8ToString(_kopa_web_file_name()); },
  // Offers the edited song as a download, named after the last file chosen or the song.
  saveToComputer: function () {
    var last = kopa.fileName();
    var name = last ? last.substring(last.lastIndexOf('/') + 1) : '';
    if (!name) {
      var bytes = kopa.song();
      var length = new DataView(bytes.buffer).getInt32(0, true);
      name = kopaSafeName(new TextDecoder('latin1').decode(bytes.subarray(4, 4 + Math.max(length - 1, 0))),
                          '.ptf');
    }
    kopaDownload(name, kopa.song(), 'application/octet-stream');
  },
};
self.kopa = kopa;

// A file name without folders or characters that file systems refuse, with the extension.
function kopaSafeName(name, extension) {
  name = String(name).replace(/[\/\\\x00-\x1f:*?"<>|]/g, '_').trim();
  if (!name || name === '.' || name === '..') name = 'song';
  if (!name.toLowerCase().endsWith(extension)) name += extension;
  return name;
}

function kopaDownload(name, bytes, type) {
  var url = URL.createObjectURL(new Blob([bytes], { type: type }));
  var link = document.createElement('a');
  link.href = url;
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(function () { URL.revokeObjectURL(url); }, 60000);
}

// After an export: the WAV file in storage is also offered as a download.
function kopaOfferDownload(path, type) {
  try {
    kopaDownload(path.substring(path.lastIndexOf('/') + 1), FS.readFile(path), type);
  } catch (e) {
    console.error('cannot offer ' + path + ': ' + e.message);
  }
}

// The recording of the audio callback's output. Runs of silence (127) are kept as counts, so an
// idle page costs nothing.
var kopaAudio = {
  chunks: [],
  length: 0,
  stored: 0,
  record: function (samples) {
    if (!kopa.audioComplete) return;
    var n = samples.length;
    var silent = true;
    for (var i = 0; i < n; ++i) {
      if (samples[i] !== 127) { silent = false; break; }
    }
    var last = this.chunks.length - 1;
    if (silent) {
      if (last >= 0 && typeof this.chunks[last] === 'number') this.chunks[last] += n;
      else this.chunks.push(n);
    } else if (this.stored + n <= KOPA_AUDIO_LIMIT) {
      this.chunks.push(samples.slice());
      this.stored += n;
    } else {
      kopa.audioComplete = false;
      return;
    }
    this.length += n;
  },
  samples: function () {
    var all = new Uint8Array(this.length);
    var at = 0;
    this.chunks.forEach(function (chunk) {
      if (typeof chunk === 'number') {
        all.fill(127, at, at + chunk);
        at += chunk;
      } else {
        all.set(chunk, at);
        at += chunk.length;
      }
    });
    return all;
  },
};
function kopaRecordAudio(samples) { kopaAudio.record(samples); }

function kopaStartSound() {
  var audio = Module.kopaAudio;
  if (audio && audio.context.state === 'suspended') audio.context.resume();
}
self.addEventListener('keydown', kopaStartSound, true);
self.addEventListener('mousedown', kopaStartSound, true);

function kopaFirstFrame() {
  kopa.firstFrameMs = performance.now();
  kopa.ready = true;
  kopaPageEvent('ready');
}
function kopaEnded() {
  kopa.ended = true;
  kopaPageEvent('ended');
}
function kopaStartFailed() {
  kopa.startFailed = true;
  kopaPageEvent('startfailed');
}
function kopaRecoverable(count) {
  kopa.recoverable = count;
  kopaPageEvent('recoverable');
}
function kopaPageEvent(name) {
  self.dispatchEvent(new CustomEvent('kopa' + name));
}

// Writes the storage back once the file system has been quiet for a moment; one write at a
// time, and another one after it when changes came in meanwhile.
var kopaStorage = {
  syncing: false,
  again: false,
  timer: 0,
  changed: function () {
    kopa.storageSynced = false;
    clearTimeout(this.timer);
    this.timer = setTimeout(function () { kopaStorage.sync(); }, 100);
  },
  sync: function () {
    if (this.syncing) { this.again = true; return; }
    this.syncing = true;
    this.again = false;
    FS.syncfs(false, function (error) {
      kopaStorage.syncing = false;
      if (error) console.error('cannot store the files in the browser: ' + error);
      if (kopaStorage.again) kopaStorage.sync();
      else kopa.storageSynced = !error;
    });
  },
  watch: function () {
    ['close', 'rename', 'unlink', 'rmdir', 'mkdir', 'symlink', 'truncate', 'chmod'].forEach(function (name) {
      var original = FS[name];
      FS[name] = function () {
        var result = original.apply(FS, arguments);
        if (name !== 'close' || (arguments[0].flags & 3) !== 0) kopaStorage.changed();
        return result;
      };
    });
    // Leaving the page: unsaved work goes to the recovery folder, and the storage is written at
    // once (no timer runs any more). A page with unsaved changes asks first, as browsers do.
    self.addEventListener('pagehide', function () {
      if (kopa.ready && !kopa.ended) _kopa_web_page_closing();
      if (!kopa.storageSynced) kopaStorage.sync();
    });
    self.addEventListener('beforeunload', function (event) {
      if (kopa.ready && !kopa.ended && _kopa_web_modified() === 1) {
        event.preventDefault();
        event.returnValue = '';
      }
    });
  },
};

// The page's address can set the program's KOPA_ variables (?KOPA_AUTOSAVE_SECONDS=1), as the
// environment does on the desktop.
Module.preRun = [].concat(Module.preRun || [], function () {
  new URLSearchParams(self.location.search).forEach(function (value, name) {
    if (name.startsWith('KOPA_')) ENV[name] = value;
  });
  addRunDependency('kopa-storage');
  kopaOnlyPage(function () {
    FS.mkdirTree(KOPA_HOME);
    FS.mount(IDBFS, {}, KOPA_HOME);
    FS.syncfs(true, function (error) {
      if (error) console.error('cannot read the files stored in the browser: ' + error);
      kopaStorage.watch();
      removeRunDependency('kopa-storage');
    });
  });
});

// Each page holds its files in memory and writes all of them back, removing what it does not
// have: two pages on the same storage would delete each other's songs. So one page at a time
// runs; another one waits, says so, and starts when the first is closed.
function kopaOnlyPage(start) {
  if (!self.navigator || !navigator.locks) {
    start();
    return;
  }
  var holdForever = function () { return new Promise(function () {}); };
  navigator.locks.request('kopa-storage', { ifAvailable: true }, function (lock) {
    if (!lock) {
      kopa.waiting = true;
      kopaPageEvent('waiting');
      navigator.locks.request('kopa-storage', function () {
        kopa.waiting = false;
        start();
        return holdForever();
      });
      return null;
    }
    start();
    return holdForever();
  });
}
