// KOPA's sound in the page's audio worklet: the player and synthesizer of kopa_worklet.wasm,
// instantiated here from the bytes the page passed in (a worklet cannot fetch), render every
// quantum on the audio thread, so the sound never waits for the page's own thread.
//
// Messages from the page: an ArrayBuffer of the player's records (jobs, stops, notes over the
// music, the song's snapshots, mutes, latency). To the page: {ready: true} or {failed: reason}
// once, {news: ArrayBuffer} when what the player publishes changed, and {samples: Uint8Array}
// of every KOPA_RECORD_FRAMES samples output or {silence: count} for a run of silent ones (the
// page's recording of what was played).
var KOPA_RECORD_FRAMES = 2048;
// The size of the player's news record (PLAYER_NEWS_BYTES).
var KOPA_NEWS_BYTES = 48;

// The module runs without a runtime: what it imports (the C library's ways out: writing to a
// console, ending the process, memory growth) is answered here without effect.
function kopaImports(module) {
  var imports = {};
  WebAssembly.Module.imports(module).forEach(function (entry) {
    if (entry.kind !== 'function') return;
    imports[entry.module] = imports[entry.module] || {};
    imports[entry.module][entry.name] = entry.name === 'proc_exit' || entry.name === 'abort'
      ? function () { throw new Error('the sound engine stopped (' + entry.name + ')'); }
      : function () { return 0; };
  });
  return imports;
}

class KopaProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.engine = null;
    this.heap = null;
    this.record = new Uint8Array(KOPA_RECORD_FRAMES);
    this.recorded = 0;
    this.sounding = false;
    this.silence = 0;
    var self = this;
    this.port.onmessage = function (event) { self.deliver(event.data); };
    WebAssembly.compile(options.processorOptions.module).then(function (module) {
      return WebAssembly.instantiate(module, kopaImports(module));
    }).then(function (instance) {
      var engine = instance.exports;
      if (engine._initialize) engine._initialize();
      self.maxFrames = engine.kopa_worklet_start();
      self.engine = engine;
      self.port.postMessage({ ready: true });
    }).catch(function (error) {
      self.port.postMessage({ failed: (error && error.message) || String(error) });
    });
  }

  // A view of the module's memory, made again only when the memory grew (no garbage per quantum).
  memory() {
    var buffer = this.engine.memory.buffer;
    if (!this.heap || this.heap.buffer !== buffer) this.heap = new Uint8Array(buffer);
    return this.heap;
  }

  deliver(records) {
    if (!this.engine || !(records instanceof ArrayBuffer)) return;
    var bytes = new Uint8Array(records);
    this.memory().set(bytes, this.engine.kopa_worklet_inbox(bytes.length));
    if (!this.engine.kopa_worklet_deliver()) this.port.postMessage({ refused: bytes.length });
  }

  process(inputs, outputs) {
    var out = outputs[0][0];
    if (!this.engine || !out) return true;
    var frames = Math.min(out.length, this.maxFrames);
    var at = this.engine.kopa_worklet_render(frames);
    var memory = this.memory();
    for (var i = 0; i < frames; ++i) out[i] = (memory[at + i] - 127) / 128;
    this.keep(out, frames);
    var news = this.engine.kopa_worklet_news();
    if (news) {
      var copy = this.memory().slice(news, news + KOPA_NEWS_BYTES).buffer;
      this.port.postMessage({ news: copy }, [copy]);
    }
    return true;
  }

  // What was output, read back from the output buffer as the page's recording has it. Silence
  // goes as a count, at most once a second, so an idle page is not woken for it.
  keep(out, frames) {
    for (var i = 0; i < frames; ++i) {
      var sample = Math.round(out[i] * 128 + 127);
      this.record[this.recorded++] = sample;
      if (sample !== 127) this.sounding = true;
      if (this.recorded < KOPA_RECORD_FRAMES) continue;
      if (this.sounding) {
        this.postSilence();
        var full = this.record;
        this.port.postMessage({ samples: full }, [full.buffer]);
        this.record = new Uint8Array(KOPA_RECORD_FRAMES);
      } else {
        this.silence += KOPA_RECORD_FRAMES;
        if (this.silence >= sampleRate) this.postSilence();
      }
      this.recorded = 0;
      this.sounding = false;
    }
  }

  postSilence() {
    if (this.silence) this.port.postMessage({ silence: this.silence });
    this.silence = 0;
  }
}

registerProcessor('kopa', KopaProcessor);
