# The table of scripts/bench, from kv2bench's JSON and from $commands, the timed pairs of kv2host and ffmpeg.

def median: if length == 0 then error("a figure is missing") else sort | .[length / 2 | floor] end;
def rounded($digits): pow(10; $digits) as $scale | . * $scale | round / $scale + 0;
def percent: "\(. * 100 | rounded(2))%";
def times: "\(rounded(2))x";
def us: "\(rounded(1)) us";

# A row is what was measured, its target, its value and the verdict.
def judged($what; $target; $value; $isMet): [$what, $target, $value, if $isMet then "met" else "short" end];
def reported($what; $value): [$what, "", $value, ""];

def markdown:
    (transpose | map(map(length) | max)) as $widths
    | .[0], ($widths | map("-" * .)), .[1:][]
    | "| " + ([., $widths] | transpose | map((.[0] + " " * .[1])[:.[1]]) | join(" | ")) + " |";

[.benchmarks[] | select(.run_type == "iteration") | .name |= sub("/iterations:.*"; "")] as $runs
| def figure($name; key): [$runs[] | select(.name == $name) | key | numbers] | median;
  def cpu($name): figure($name; .cpu_time);
  def directions: "decode", "encode";
  def paces: {name: "stream", text: "8 frames in flight"}, {name: "one_by_one", text: "1 frame in flight"};

  def frameCost:
      directions as $way | paces as $pace | cpu("\($way)/\($pace.name)") as $cost | ($cost / cpu("unit")) as $share
      | judged("\($way): CPU per frame, \($pace.text)"; "at most 1% of F, aim 0.25%";
               "\($share | percent) of F (\($cost | us))"; $share <= 0.01);

  def scaling($what; $name; $limit):
      directions as $way | figure("\($way)/\($name)"; .ratio) as $ratio
      | judged("\($way): \($what)"; "at most \($limit | times)"; $ratio | times; $ratio <= $limit);

  def deviceCalls:
      directions as $way | {decode: 12, encode: 14}[$way] as $limit | figure("\($way)/counts"; .device_calls) as $calls
      | judged("\($way): ioctls and polls per frame"; "at most \($limit)"; "\($calls | rounded(2))"; $calls <= $limit);

  def steadyState:
      directions as $way | [figure("\($way)/counts"; .mappings), figure("\($way)/counts"; .memfds),
                            figure("\($way)/counts"; .payload_pages)]
      | judged("\($way): mmap, memfd_create, payload pages touched per frame"; "none"; map(rounded(5) | tostring) | join(", ");
               max == 0);

  def creation:
      [$runs[].name | select(startswith("create/"))] | unique | max_by(cpu(.)) | cpu(.) as $cost
      | ($cost / cpu("unit")) as $share
      | judged("create, init, build the interface (slowest component)"; "at most 50% of F";
               "\($share | percent) of F (\($cost | us))"; $share <= 0.5);

  def growth:
      directions as $way | "\($way)/growth" as $name
      | {heap: figure($name; .heap_bytes), resident: figure($name; .resident_bytes), open: figure($name; .descriptors)}
      | judged("\($way): heap, resident memory, descriptors at frame \(figure($name; .iterations) + 2000) less frame 2000";
               "no growth"; "\(.heap) B, \(.resident / 1024) KiB, \(.open)"; .heap <= 0 and .resident <= 0 and .open <= 0);

  def idle:
      figure("idle"; .wake_ups) | judged("idle session: wake-ups per second"; "at most 1"; "\(rounded(2))"; . <= 1);

  def againstFfmpeg($command):
      $commands | map(select(.command == $command)) | group_by(.threads)[]
      | {what: "kv2host \($command) against ffmpeg, threads: \(.[0].threads)", ratio: map(.host / .ffmpeg) | median};

  def floors:
      directions as $way | paces as $pace | cpu("\($way)/\($pace.name)_floor") as $floor
      | reported("\($way): the floor, \($pace.text)";
                 "\($floor | us); we take \(cpu("\($way)/\($pace.name)") / $floor | times)");

  def latency($what; $name):
      reported("queueInputs to output event, \($what)";
               "median \(figure($name; .median_us) | us), p99 \(figure($name; .p99_us) | us)");

  [
      ["what", "target", "measured", "verdict"],
      reported("F: one frame of 1080p H.264 at \(figure("unit"; .bitrate) / 1e6 | rounded(1)) Mbit/s to NV12";
               "\(cpu("unit") / 1000 | rounded(2)) ms"),
      frameCost,
      scaling("3840x2160 against 320x240"; "sizes"; 1.15),
      scaling("16 sessions against one"; "sessions"; 1.25),
      deviceCalls,
      steadyState,
      creation,
      growth,
      idle,
      (againstFfmpeg("decode") | judged(.what; "at most 1.1x"; .ratio | times; .ratio <= 1.1)),
      (againstFfmpeg("encode") | reported(.what; .ratio | times)),
      floors,
      (directions as $way | paces
       | reported("\($way): thread wake-ups per frame, \(.text)"; "\(figure("\($way)/\(.name)"; .wake_ups) | rounded(1))")),
      (directions | reported("\(.): heap allocations per frame"; "\(figure("\(.)/counts"; .allocations) | rounded(1))")),
      latency("without fences"; "latency/plain"),
      latency("with fences"; "latency/fenced")
  ]
  | markdown
