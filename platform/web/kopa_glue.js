// The page side of the KOPA module (linked in front of the generated code, so it shares its
// scope: FS, IDBFS, HEAPU8 and the exported _kopa_web_* functions).
//
// - Persistent storage: IndexedDB (IDBFS) mounted at /home/web_user before main runs; every
//   change to the file system is written back shortly after it happens, and a save counts only
//   once its write-back has finished. Where the browser gives the page no storage the page runs
//   all the same, on files in memory, and says that songs cannot be kept.
// - Unsaved work when the page goes: IndexedDB cannot be written in the last moment of a page,
//   so the recovery copy also goes to localStorage, which is written at once; the next page puts
//   it back among the files.
// - Exports stream into the download: the WAV's bytes go to a device whose chunks become a Blob
//   as they come, never one buffer of the whole file.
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
  // Called after each pass of the main loop (the loop waits while nothing changes).
  onPass: null,
  // Milliseconds from the start of the page's load to the first frame presented.
  firstFrameMs: null,
  // False while changes to the files wait to be written to the browser's storage.
  storageSynced: true,
  // Where the sound is made: 'worklet' (the audio thread), 'page' (the page's thread, where the
  // browser has no AudioWorklet or it did not start); null until the sound runs.
  soundRunsOn: null,
  // False once the recording reached KOPA_AUDIO_LIMIT and stopped.
  audioComplete: true,
  // True while another page of KOPA runs on the same storage; this one starts when it closes.
  waiting: false,
  // How many copies of unsaved work earlier pages left (the newest is recovered first).
  recoverable: 0,
  // Whether songs are kept in the browser's storage; if not, why (kopa.storageProblem).
  storage: false,
  storageProblem: 'the storage is not open yet',
  // Whether the browser granted persistent storage (not evicted under pressure); null until it
  // answered.
  persistent: null,

  // Empty while the editor runs, else why it does not (for the page's buttons).
  notRunning: function () {
    if (kopa.ended) return 'KOPA has ended. Reload the page to start again.';
    if (kopa.waiting) return 'KOPA is open in another tab or window; it starts here once that one is closed.';
    if (!kopa.ready) return kopa.startFailed ? 'KOPA could not start.' : 'KOPA is still starting.';
    return '';
  },
  // Whether the song holds changes no file has.
  modified: function () { return !kopa.notRunning() && _kopa_web_modified() === 1; },
  // The text of the status line, empty when it shows none.
  statusText: function () { return kopa.ready ? UTF8ToString(_kopa_web_status()) : ''; },

  // The last presented frame: 640 x 400 RGBA bytes, or null before the first frame.
  frame: function () {
    var at = _kopa_web_frame();
    return at ? HEAPU8.slice(at, at + KOPA_WIDTH * KOPA_HEIGHT * 4) : null;
  },
  // Every sample handed to the browser's audio output since the page loaded, as the output node
  // got it (read back from its buffer, 8-bit unsigned): the worklet's, or the page thread's node.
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
  // Loads a song file chosen on the user's computer (a File or Blob with a name); answers (as a
  // promise) why it was not loaded, empty when it was. It asks nothing: the page's button asks
  // before unsaved changes go.
  loadFromComputer: function (file) {
    var why = kopa.notRunning();
    if (why) return Promise.resolve(why);
    return file.arrayBuffer().then(function (buffer) {
      var name = kopaSafeName(file.name, '.ptf');
      var folder = '/tmp/kopa-upload';
      FS.mkdirTree(folder);
      var path = folder + '/' + name;
      FS.writeFile(path, new Uint8Array(buffer));
      try {
        return ccall('kopa_web_load', 'string', ['string', 'string'], [path, KOPA_HOME + '/' + name]);
      } finally {
        FS.unlink(path);
      }
    });
  },
  // Opens or closes the help page, as its key does.
  help: function () { _kopa_web_help(); },
  // Opens the newest unsaved work an earlier page left; answers whether it was loaded.
  recover: function () { return !kopa.notRunning() && _kopa_web_recover() === 1; },
  // The last file chosen for loading or saving, empty until then.
  fileName: function () { return UTF8ToString(_kopa_web_file_name()); },
  // The pad's commands: an action by its key-table name does what its key does.
  padAction: function (name) { return !kopa.notRunning() && ccall('kopa_web_pad_action', 'number', ['string'], [name]) === 1; },
  // Where the cursor stands: voice and step from 0, measure from 0, the song's measures, octave.
  cursor: function () {
    var at = _kopa_web_cursor() / 4;
    return { voice: HEAP32[at], step: HEAP32[at + 1], measure: HEAP32[at + 2],
             measures: HEAP32[at + 3], octave: HEAP32[at + 4] };
  },
  // The edited song's sound fingerprint, "SHA256-BYTES" (the SHA-256 of the samples its WAV
  // export holds, and their count), as kopa-cli digest gives it.
  soundDigest: function () { return kopa.ready ? UTF8ToString(_kopa_web_sound_digest()) : ''; },
  // A file name for song bytes: the song's own name.
  songFileName: function (bytes) {
    var length = bytes.length >= 4 ? new DataView(bytes.buffer, bytes.byteOffset).getInt32(0, true) : 0;
    length = Math.max(0, Math.min(length - 1, bytes.length - 4));
    return kopaSafeName(new TextDecoder('latin1').decode(bytes.subarray(4, 4 + length)), '.ptf');
  },
  // Offers the edited song as a download, named after the last file chosen or the song; answers
  // the name and why it could not be offered (empty when it was).
  saveToComputer: function () {
    var why = kopa.notRunning();
    if (why) return { name: '', reason: why };
    var name = '';
    try {
      var last = kopa.fileName();
      name = last ? last.substring(last.lastIndexOf('/') + 1) : '';
      var bytes = kopa.song();
      if (!name) name = kopa.songFileName(bytes);
      kopaDownload(name, new Blob([bytes], { type: 'application/octet-stream' }));
      return { name: name, reason: '' };
    } catch (e) {
      return { name: name || 'the song', reason: e && e.message ? e.message : String(e) };
    }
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

function kopaDownload(name, blob) {
  var url = URL.createObjectURL(blob);
  var link = document.createElement('a');
  link.href = url;
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(function () { URL.revokeObjectURL(url); }, 60000);
}

// An export's bytes on their way to the download, written to the device KOPA_EXPORT_DEVICE.
// They go, in chunks of KOPA_EXPORT_CHUNK bytes, into a file of the origin's private file system,
// which the browser keeps on disk, and the download is made from that file; where the browser has
// none, into a list of small Blobs. A file the browser cannot keep is said on the status line.
var KOPA_EXPORT_DEVICE = '/dev/kopa-export';
var KOPA_EXPORT_CHUNK = 4 * 1024 * 1024;
var KOPA_EXPORT_FILE = 'kopa-export.wav';
var KOPA_ENOSPC = 51;
var kopaExport = {
  name: '',
  pending: [],
  pendingBytes: 0,
  parts: [],
  failure: null,
  // The private file while it is being written: its handle, its writer, the writes in flight.
  file: null,
  begin: function (name) {
    this.name = name;
    this.pending = [];
    this.pendingBytes = 0;
    this.parts = [];
    this.failure = null;
    this.file = null;
    var storage = self.navigator && navigator.storage;
    if (!storage || !storage.getDirectory || !self.FileSystemFileHandle ||
        !FileSystemFileHandle.prototype.createWritable)
      return;
    var file = { handle: null, writer: null, chain: null };
    file.chain = storage.getDirectory()
      .then(function (folder) { return folder.getFileHandle(KOPA_EXPORT_FILE, { create: true }); })
      .then(function (handle) { file.handle = handle; return handle.createWritable(); })
      .then(function (writer) { file.writer = writer; });
    this.file = file;
  },
  fail: function (e) {
    if (!this.failure) {
      this.failure = e || new Error('the browser did not keep the file');
      console.error('cannot keep the export in the browser: ' + kopaReason(this.failure));
    }
  },
  flush: function () {
    if (!this.pending.length) return;
    var chunk = new Blob(this.pending);
    this.pending = [];
    this.pendingBytes = 0;
    if (!this.file) {
      this.parts.push(chunk);
      return;
    }
    var file = this.file;
    file.chain = file.chain.then(function () { return file.writer.write(chunk); });
    file.chain.catch(function (e) { kopaExport.fail(e); });
  },
  write: function (bytes) {
    try {
      if (this.failure) throw this.failure;
      this.pending.push(bytes.slice());
      this.pendingBytes += bytes.length;
      if (this.pendingBytes >= KOPA_EXPORT_CHUNK) this.flush();
    } catch (e) {
      this.fail(e);
      throw new FS.ErrnoError(KOPA_ENOSPC);
    }
  },
  // The export ended: a complete file goes out as a download, anything else is dropped.
  end: function (ok) {
    var name = this.name;
    var failed = function (e) {
      kopaExport.fail(e);
      kopaTellError('cannot export ' + name + ': the browser could not keep the file (' +
                    kopaReason(kopaExport.failure) + ')');
    };
    try {
      if (ok) this.flush();
    } catch (e) {
      failed(e);
      return;
    }
    var file = this.file;
    if (file) {
      var done = file.chain.then(function () {
        if (!ok) return file.writer.abort();
        return file.writer.close().then(function () { return file.handle.getFile(); })
          .then(function (written) { kopaDownload(name, written); });
      });
      if (ok) done.catch(failed);
      return;
    }
    if (!ok) return;
    // A Blob the browser could not store reads back as an error: its last byte is tried first.
    var blob = new Blob(this.parts, { type: 'audio/wav' });
    this.parts = [];
    blob.slice(Math.max(blob.size - 1, 0)).arrayBuffer()
      .then(function () { kopaDownload(name, blob); }, failed);
  },
  device: function () {
    var dev = FS.makedev(64, 0);
    FS.registerDevice(dev, {
      read: function () { return 0; },
      write: function (stream, buffer, offset, length) {
        kopaExport.write(buffer.subarray(offset, offset + length));
        return length;
      },
    });
    FS.mkdev(KOPA_EXPORT_DEVICE, dev);
  },
};
function kopaTellError(text) {
  if (!kopa.ended) ccall('kopa_web_tell_error', null, ['string'], [text]);
}
// A file an export wrote to the storage (the stems) is offered as a download as well.
function kopaOfferDownload(path, type) {
  try {
    kopaDownload(path.substring(path.lastIndexOf('/') + 1), new Blob([FS.readFile(path)], { type: type }));
  } catch (e) {
    console.error('cannot offer ' + path + ': ' + e.message);
  }
}

// Called when an export starts (the device then takes its bytes) and when it ends.
function kopaExportBegin(name) { kopaExport.begin(name); }
function kopaExportEnd(ok) { kopaExport.end(ok); }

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
    if (silent) {
      this.recordSilence(n);
    } else if (this.stored + n <= KOPA_AUDIO_LIMIT) {
      this.chunks.push(samples);
      this.stored += n;
      this.length += n;
    } else {
      kopa.audioComplete = false;
    }
  },
  recordSilence: function (n) {
    if (!kopa.audioComplete) return;
    var last = this.chunks.length - 1;
    if (last >= 0 && typeof this.chunks[last] === 'number') this.chunks[last] += n;
    else this.chunks.push(n);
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
// The samples as they were handed to the output node, back from its floating-point buffer.
function kopaRecordOutput(out) {
  var samples = new Uint8Array(out.length);
  for (var i = 0; i < out.length; ++i) samples[i] = Math.round(out[i] * 128 + 127);
  kopaAudio.record(samples);
}

// The sound's worklet (kopa_worklet.js): its module's bytes are fetched here and handed over
// (a worklet cannot fetch), its node plays into the context. The device (web_audio.cpp) hears
// when it runs or why it could not start, and from then on the worklet's news.
function kopaStartWorklet(audio) {
  var failed = function (error) {
    if (audio.node) audio.node.disconnect();
    audio.node = null;
    if (Module.kopaAudio === audio)
      ccall('kopa_web_audio_started', null, ['number', 'string'], [0, kopaReason(error)]);
  };
  fetch('kopa_worklet.wasm').then(function (response) {
    if (!response.ok) throw new Error('kopa_worklet.wasm: ' + response.status + ' ' + response.statusText);
    return response.arrayBuffer();
  }).then(function (module) {
    return audio.context.audioWorklet.addModule('kopa_worklet.js').then(function () {
      var node = new AudioWorkletNode(audio.context, 'kopa', {
        numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [1],
        processorOptions: { module: module },
      });
      node.port.onmessage = function (event) {
        var data = event.data;
        if (data.samples) {
          kopaAudio.record(data.samples);
        } else if (data.silence) {
          kopaAudio.recordSilence(data.silence);
        } else if (data.news) {
          HEAPU8.set(new Uint8Array(data.news), _kopa_web_audio_news_buffer());
          _kopa_web_audio_news();
        } else if (data.ready) {
          kopa.soundRunsOn = 'worklet';
          _kopa_web_audio_started(1, 0);
        } else if (data.failed) {
          failed(new Error(data.failed));
        } else if (data.refused) {
          console.error('the sound refused ' + data.refused + ' bytes of records');
        }
      };
      node.onprocessorerror = function () { console.error('the sound stopped: its worklet failed'); };
      node.connect(audio.context.destination);
      audio.node = node;
    });
  }).catch(failed);
}

function kopaStartSound() {
  var audio = Module.kopaAudio;
  if (audio && audio.context.state === 'suspended') audio.context.resume();
}
self.addEventListener('keydown', kopaStartSound, true);
self.addEventListener('mousedown', kopaStartSound, true);
self.addEventListener('pointerdown', kopaStartSound, true);

// Clicks and taps on the canvas go to the editor in frame pixels, wherever the page scaled it;
// the wheel's turns in notches (a touchpad's small deltas add up to one).
function kopaWatchPointer() {
  var canvas = document.getElementById('screen');
  var framePoint = function (event) {
    var box = canvas.getBoundingClientRect();
    return [Math.floor((event.clientX - box.left) * KOPA_WIDTH / box.width),
            Math.floor((event.clientY - box.top) * KOPA_HEIGHT / box.height)];
  };
  canvas.addEventListener('pointerdown', function (event) {
    if (!kopa.ready || kopa.ended) return;
    event.preventDefault();
    var at = framePoint(event);
    _kopa_web_mouse(at[0], at[1], event.button);
  });
  canvas.addEventListener('contextmenu', function (event) { event.preventDefault(); });
  var wheel = 0;
  canvas.addEventListener('wheel', function (event) {
    if (!kopa.ready || kopa.ended) return;
    event.preventDefault();
    var lines = event.deltaMode === 0 ? event.deltaY / 100 : event.deltaMode === 1 ? event.deltaY / 3
                                                                                   : event.deltaY * 4;
    wheel -= lines;
    var steps = wheel > 0 ? Math.floor(wheel) : Math.ceil(wheel);
    if (steps !== 0) {
      wheel -= steps;
      _kopa_web_wheel(steps);
    }
  }, { passive: false });
}

function kopaFirstFrame() {
  kopaWatchPointer();
  var copy = UTF8ToString(_kopa_web_copy_path());
  kopaKnownCopies = kopaCopiesNow(copy.substring(0, copy.lastIndexOf('/')));
  kopa.firstFrameMs = performance.now();
  kopa.ready = true;
  kopaPageEvent('ready');
}
// The canvas says so as well: the last frame of the editor would look as if it still ran.
function kopaEnded() {
  kopa.ended = true;
  var canvas = document.getElementById('screen');
  var context = canvas && canvas.getContext('2d');
  if (context) {
    context.fillStyle = 'rgba(0, 0, 0, 0.75)';
    context.fillRect(0, 0, canvas.width, canvas.height);
    context.fillStyle = '#ffff55';
    context.font = '20px monospace';
    context.textAlign = 'center';
    context.fillText('KOPA has ended.', canvas.width / 2, canvas.height / 2 - 14);
    context.fillText('Reload the page to start again.', canvas.width / 2, canvas.height / 2 + 14);
  }
  kopaPageEvent('ended');
}
// After each pass of the main loop; the page's script may follow what it shows.
function kopaPassed() {
  if (kopa.onPass) kopa.onPass();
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
// time, and another one after it when changes came in meanwhile. Each save waits for the first
// write-back that starts after it, and is then told whether it is kept.
var KOPA_UNSAVED_KEY = 'kopa-unsaved:';
var KOPA_GONE_KEY = 'kopa-gone:';
var kopaStorage = {
  syncing: false,
  again: false,
  timer: 0,
  saves: [],
  changed: function () {
    kopa.storageSynced = false;
    clearTimeout(this.timer);
    this.timer = setTimeout(function () { kopaStorage.sync(); }, 100);
  },
  sync: function () {
    if (this.syncing) { this.again = true; return; }
    this.syncing = true;
    this.again = false;
    var saves = this.saves.splice(0);
    this.writeBack(function (error) {
      kopaStorage.syncing = false;
      var reason = error ? kopaReason(error) : '';
      if (error) console.error('cannot store the files in the browser: ' + reason);
      saves.forEach(function (save) { kopaSaveStored(save, reason); });
      if (!error) kopaForgetUnsaved();
      if (kopaStorage.again) kopaStorage.sync();
      else kopa.storageSynced = !error;
    });
  },
  // The files of the mount that differ from the stored ones are put, those gone are deleted, in
  // one transaction: it completes with all of them or aborts with none (a full storage aborts it
  // with QuotaExceededError).
  writeBack: function (callback) {
    if (!kopa.storage) return callback(new Error('songs cannot be kept: ' + kopa.storageProblem));
    var mount = FS.lookupPath(KOPA_HOME).node.mount;
    IDBFS.getLocalSet(mount, function (error, local) {
      if (error) return callback(error);
      IDBFS.getRemoteSet(mount, function (error, remote) {
        if (error) return callback(error);
        var put = Object.keys(local.entries).filter(function (key) {
          var stored = remote.entries[key];
          return !stored || stored.timestamp.getTime() !== local.entries[key].timestamp.getTime();
        }).sort();
        var gone = Object.keys(remote.entries).filter(function (key) { return !local.entries[key]; })
                         .sort().reverse();
        if (!put.length && !gone.length) return callback(null);
        var done = false;
        function end(result) {
          if (done) return;
          done = true;
          callback(result);
        }
        var transaction;
        try {
          transaction = remote.db.transaction([IDBFS.DB_STORE_NAME], 'readwrite');
          var store = transaction.objectStore(IDBFS.DB_STORE_NAME);
          transaction.oncomplete = function () { end(null); };
          transaction.onabort = function () {
            end(transaction.error || new Error('the browser did not store the files'));
          };
          put.forEach(function (path) {
            IDBFS.loadLocalEntry(path, function (error, entry) {
              if (error) throw error;
              store.put(entry, path);
            });
          });
          gone.forEach(function (path) { store.delete(path); });
        } catch (e) {
          if (transaction) {
            try { transaction.abort(); } catch (ignored) { /* already finished */ }
          }
          end(e);
        }
      });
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
    // Leaving the page: unsaved work goes to the recovery folder and, at once, to
    // localStorage; the storage write-back is started, though it may not get to its end. A page
    // with unsaved changes asks first, as browsers do.
    self.addEventListener('pagehide', function () {
      if (kopa.ready && !kopa.ended) {
        _kopa_web_page_closing();
        kopaKeepUnsaved(UTF8ToString(_kopa_web_copy_path()));
      }
      if (!kopa.storageSynced) kopaStorage.sync();
    });
    self.addEventListener('beforeunload', function (event) {
      if (kopa.modified()) {
        event.preventDefault();
        event.returnValue = '';
      }
    });
  },
};

function kopaReason(error) {
  if (!error) return 'unknown error';
  if (error.name === 'QuotaExceededError') return 'the browser\'s storage for this page is full';
  return error.message || error.name || String(error);
}

// A save asked to be told when it is in storage.
function kopaStoreSaved(save) {
  kopaStorage.saves.push(save);
  kopaStorage.changed();
}
function kopaSaveStored(save, reason) {
  if (kopa.ended) return;
  ccall('kopa_web_save_stored', null, ['number', 'number', 'string'], [save, reason ? 0 : 1, reason]);
}

function kopaLocalStorage() {
  try {
    return self.localStorage || null;
  } catch (e) {
    return null;
  }
}

// The recovery folder's copies as the page found them: any of them gone when the page goes was
// removed (saved, recovered, let go), which the storage may not have heard of yet.
var kopaKnownCopies = [];
function kopaCopiesNow(folder) {
  try {
    return FS.readdir(folder).filter(function (name) { return name.endsWith('.ptf'); })
             .map(function (name) { return folder + '/' + name; });
  } catch (e) {
    return [];
  }
}

// The page goes: its own copy as it is now goes to localStorage under its path, and every
// copy that went away since the page started is noted as gone, with the time.
function kopaKeepUnsaved(path) {
  var local = kopaLocalStorage();
  if (!local || !path) return;
  var folder = path.substring(0, path.lastIndexOf('/'));
  var present = kopaCopiesNow(folder);
  var now = Date.now();
  kopaKnownCopies.concat([path]).forEach(function (known) {
    if (present.indexOf(known) >= 0) return;
    try {
      local.removeItem(KOPA_UNSAVED_KEY + known);
      local.setItem(KOPA_GONE_KEY + known, String(now));
    } catch (e) {
      console.error('cannot note in localStorage that ' + known + ' is gone: ' + kopaReason(e));
    }
  });
  if (present.indexOf(path) < 0) return;
  var key = KOPA_UNSAVED_KEY + path;
  var bytes = null;
  try {
    bytes = FS.readFile(path);
    var text = '';
    for (var i = 0; i < bytes.length; i += 0x8000)
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    local.setItem(key, JSON.stringify({ time: FS.stat(path).mtime.getTime(), data: btoa(text) }));
    local.removeItem(KOPA_GONE_KEY + path);
  } catch (e) {
    // Too large for localStorage (it holds about 5 MB of text, some 3.9 MB of song), or no
    // localStorage: the write-back that pagehide started is all there is. Said on the status
    // line (and so on the console), where a page that stays, or comes back, shows it.
    try { local.removeItem(key); } catch (ignored) { /* nothing to remove */ }
    var size = ((bytes ? bytes.length : 0) / (1024 * 1024)).toFixed(1) + ' MB';
    var line = 'cannot keep ' + path + ' in localStorage on leaving: ' +
               (e && e.name === 'QuotaExceededError' ? 'the unsaved work is ' + size + ', more than localStorage holds'
                                                    : kopaReason(e)) +
               '; only the storage\'s write-back, if it ends in time, keeps it';
    if (kopa.ended) console.error(line);
    else kopaTellError(line);
  }
}

// What earlier pages left in localStorage is applied to the files: copies come back unless the
// storage holds a newer one, copies noted as gone go unless written since. The notes are
// forgotten once a write-back has stored the result.
var kopaRestoredUnsaved = [];
function kopaRestoreUnsaved() {
  var local = kopaLocalStorage();
  if (!local) return;
  var keys = [];
  try {
    for (var i = 0; i < local.length; ++i) {
      var key = local.key(i);
      if (key && (key.startsWith(KOPA_UNSAVED_KEY) || key.startsWith(KOPA_GONE_KEY))) keys.push(key);
    }
  } catch (e) {
    return;
  }
  var mtime = function (path) {
    return FS.analyzePath(path).exists ? FS.stat(path).mtime.getTime() : null;
  };
  keys.forEach(function (key) {
    var gone = key.startsWith(KOPA_GONE_KEY);
    var path = key.substring((gone ? KOPA_GONE_KEY : KOPA_UNSAVED_KEY).length);
    try {
      if (!path.startsWith(KOPA_HOME + '/') || path.indexOf('/../') >= 0) throw new Error('not a recovery path');
      var time = mtime(path);
      if (gone) {
        if (time !== null && time <= Number(local.getItem(key))) FS.unlink(path);
      } else {
        var copy = JSON.parse(local.getItem(key));
        if (time === null || time < copy.time) {
          var text = atob(copy.data);
          var bytes = new Uint8Array(text.length);
          for (var i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
          FS.mkdirTree(path.substring(0, path.lastIndexOf('/')), 448 /* 0700 */);
          FS.writeFile(path, bytes);
          FS.utime(path, copy.time, copy.time);
        }
      }
      kopaRestoredUnsaved.push(key);
    } catch (e) {
      console.error('cannot apply the unsaved work kept in localStorage: ' + kopaReason(e));
      local.removeItem(key);
    }
  });
}
function kopaForgetUnsaved() {
  var local = kopaLocalStorage();
  kopaRestoredUnsaved.splice(0).forEach(function (key) { if (local) local.removeItem(key); });
}

// Mounts the storage and reads it, or says why it cannot be had; calls `ready` either way.
function kopaOpenStorage(ready) {
  var noStorage = function (why) {
    kopa.storage = false;
    kopa.storageProblem = why;
    console.error('songs cannot be kept: ' + why);
    ready();
  };
  var database;
  try {
    database = typeof indexedDB !== 'undefined' ? indexedDB : null;
  } catch (e) {
    return noStorage('this browser gives the page no storage (' + kopaReason(e) + ')');
  }
  if (!database) return noStorage('this browser gives the page no storage (no IndexedDB)');
  FS.mount(IDBFS, {}, KOPA_HOME);
  FS.syncfs(true, function (error) {
    // The runtime reports some failures to open the database as success: it is then not there.
    if (!error && !IDBFS.dbs[KOPA_HOME]) error = new Error('the browser refused to open its storage');
    if (error) return noStorage('this browser gives the page no storage (' + kopaReason(error) + ')');
    kopa.storage = true;
    kopa.storageProblem = '';
    if (self.navigator && navigator.storage && navigator.storage.persist) {
      navigator.storage.persist().then(function (granted) { kopa.persistent = granted; },
                                       function () { kopa.persistent = false; });
    }
    ready();
  });
}

// The page's address can set the program's KOPA_ variables (?KOPA_AUTOSAVE_SECONDS=1), as the
// environment does on the desktop.
Module.preRun = [].concat(Module.preRun || [], function () {
  new URLSearchParams(self.location.search).forEach(function (value, name) {
    if (name.startsWith('KOPA_')) ENV[name] = value;
  });
  kopaExport.device();
  addRunDependency('kopa-storage');
  kopaOnlyPage(function () {
    FS.mkdirTree(KOPA_HOME);
    kopaOpenStorage(function () {
      kopaRestoreUnsaved();
      kopaStorage.watch();
      if (kopaRestoredUnsaved.length) kopaStorage.changed();
      removeRunDependency('kopa-storage');
    });
  });
});

// Each page holds its files in memory and writes all of them back, removing what it does not
// have: two pages on the same storage would delete each other's songs. So one page at a time
// runs; another one waits, says so, and starts when the first is closed.
// Where the browser refuses locks (storage blocked), there is no storage to share either.
function kopaOnlyPage(start) {
  var started = false;
  var startOnce = function () {
    if (started) return;
    started = true;
    start();
  };
  var refused = function (error) {
    console.error('cannot share the storage with other pages: ' + kopaReason(error));
    kopa.waiting = false;
    startOnce();
  };
  var holdForever = function () { return new Promise(function () {}); };
  try {
    var locks = self.navigator && navigator.locks;
    if (!locks) {
      startOnce();
      return;
    }
    locks.request('kopa-storage', { ifAvailable: true }, function (lock) {
      if (!lock) {
        kopa.waiting = true;
        kopaPageEvent('waiting');
        locks.request('kopa-storage', function () {
          kopa.waiting = false;
          startOnce();
          return holdForever();
        }).catch(refused);
        return null;
      }
      startOnce();
      return holdForever();
    }).catch(refused);
  } catch (e) {
    refused(e);
  }
}
