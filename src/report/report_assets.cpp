// The script and the style of the report page (declared in report_charts.h).

#include "report/report_charts.h"

namespace tq::report {

// Stands in the page's head, so that it listens before the library and the drawing script run. The
// status element does not exist yet at that point, hence the lookup inside the handler; until it
// exists the count lives in window.reportErrors, which the drawing script copies to data-errors as
// its last step but one. Example: if the library fails to parse, the count is 1; the drawing
// script then stops at the undefined Chart, the count becomes 2, and data-done is never set. The
// text goes into the page unescaped, so it must not contain a closing script tag.
const char* const kReportErrorScript = R"js(
window.reportErrors = 0;
window.addEventListener('error', function () {
  window.reportErrors += 1;
  var status = document.getElementById('report-status');
  if (status) status.dataset.errors = String(window.reportErrors);
});
)js";

// The Okabe-Ito colours, told apart with any colour vision; each station also gets a point
// shape of its own, so that the lines are told apart on a grey print too.
const char* const kReportChartScript = R"js(
(function () {
  'use strict';
  var status = document.getElementById('report-status');
  var data = JSON.parse(document.getElementById('report-data').textContent);
  var colours = ['#0072B2', '#E69F00', '#009E73', '#CC79A7', '#56B4E9', '#D55E00', '#000000',
                 '#F0E442'];
  var shapes = ['circle', 'rect', 'triangle', 'rectRot', 'star', 'crossRot', 'rectRounded',
                'cross'];
  var drawn = {};
  var charts = [];
  var several = data.stations.length > 1;
  Chart.defaults.font.family = getComputedStyle(document.body).fontFamily;
  Chart.defaults.color = '#222';
  var counter = {
    id: 'reportStatus',
    afterRender: function (chart) {
      drawn[chart.id] = true;
      status.dataset.charts = String(Object.keys(drawn).length);
    }
  };
  function draw(id, config) {
    var canvas = document.getElementById(id);
    if (!canvas) return;
    config.options = Object.assign({
      animation: false,
      responsive: true,
      maintainAspectRatio: false,
      devicePixelRatio: Math.max(window.devicePixelRatio || 1, 2)
    }, config.options || {});
    config.plugins = [counter];
    charts.push(new Chart(canvas, config));
  }
  function axis(title, extra) {
    return Object.assign({ title: { display: true, text: title } }, extra || {});
  }
  var time = axis(data.bucket === 'hour' ? 'Hour (UTC)' : 'Day (UTC)');
  if (data.charts.yield) {
    // A line needs a few hours or days to say anything: bars until then.
    var line = data.labels.length >= 3;
    draw('chart-yield', {
      type: line ? 'line' : 'bar',
      data: {
        labels: data.labels,
        datasets: data.stations.map(function (s, i) {
          return { label: s.name, data: s.yield, spanGaps: true, borderWidth: line ? 2 : 0,
                   borderColor: colours[i % 8], backgroundColor: colours[i % 8],
                   pointStyle: shapes[i % 8], pointRadius: 4 };
        })
      },
      options: { scales: { x: time, y: axis('Boards passed (%)', { min: 0, max: 100 }) },
                 plugins: { legend: { display: several } } }
    });
  }
  if (data.charts.throughput) {
    draw('chart-throughput', {
      type: 'bar',
      data: {
        labels: data.labels,
        datasets: data.stations.map(function (s, i) {
          return { label: s.name, data: s.boards, backgroundColor: colours[i % 8] };
        })
      },
      options: {
        scales: { x: Object.assign({ stacked: true }, time),
                  y: axis('Boards', { stacked: true, beginAtZero: true, ticks: { precision: 0 } }) },
        plugins: { legend: { display: several } }
      }
    });
  }
  if (data.charts.failures) {
    draw('chart-failures', {
      type: 'bar',
      data: {
        labels: data.failures.labels,
        datasets: [
          { type: 'line', label: 'Cumulative (%)', data: data.failures.cumulative,
            yAxisID: 'share', borderColor: '#000000', backgroundColor: '#000000',
            borderWidth: 2, pointRadius: 3, order: 1, clip: false },
          { type: 'bar', label: 'Failed runs', data: data.failures.runs, yAxisID: 'runs',
            backgroundColor: '#D55E00', order: 2 }
        ]
      },
      options: {
        scales: {
          x: { ticks: { autoSkip: false } },
          runs: axis('Failed runs', { position: 'left', beginAtZero: true,
                                      ticks: { precision: 0 } }),
          share: axis('Cumulative (%)', { position: 'right', min: 0, max: 100,
                                          grid: { drawOnChartArea: false } })
        }
      }
    });
  }
  if (data.charts.elapsed) {
    draw('chart-elapsed', {
      type: 'bar',
      data: {
        labels: data.elapsed.labels,
        datasets: [{ label: 'Passed runs', data: data.elapsed.runs, backgroundColor: '#009E73',
                     barPercentage: 1.0, categoryPercentage: 0.95 }]
      },
      options: { scales: { x: axis('Time per board'),
                           y: axis('Passed runs', { beginAtZero: true, ticks: { precision: 0 } }) },
                 plugins: { legend: { display: false } } }
    });
  }
  // A printout lays the page out anew: the charts take the printed size before it is made.
  function resizeAll() { charts.forEach(function (c) { c.resize(); }); }
  window.addEventListener('beforeprint', resizeAll);
  window.addEventListener('afterprint', resizeAll);
  status.dataset.errors = String(window.reportErrors || 0);
  status.dataset.done = 'yes';
})();
)js";

// The class names here are the ones report_html.cpp writes, so rename them in both places. The
// five columns of .figures match the five boxes of Headline. .chart needs its own height and
// position, because the charts are made with maintainAspectRatio off and take their size from this
// box. min-width: 0 lets a grid column become narrower than the canvas in it. The
// table-header-group display repeats the table's head on each printed page, and break-inside keeps
// a box or a row from being split between two pages. The text goes unescaped into a style element.
const char* const kReportStyle = R"css(
@page { size: A4; margin: 12mm 11mm; }
* { box-sizing: border-box; }
body { font-family: "DejaVu Sans", "Segoe UI", Arial, sans-serif; color: #222; margin: 0 auto;
       max-width: 1180px; padding: 16px 20px; font-size: 14px; line-height: 1.35; }
h1 { font-size: 1.6em; margin: 0 0 4px; }
h2 { font-size: 1.15em; margin: 18px 0 6px; break-after: avoid; }
.covers { color: #444; margin: 0 0 12px; }
.covers dt { font-weight: bold; float: left; clear: left; width: 8.5em; }
.covers dd { margin: 0 0 2px 8.5em; overflow-wrap: anywhere; }
.figures { display: grid; grid-template-columns: repeat(5, 1fr); gap: 10px; margin: 8px 0; }
.figure { border: 1px solid #bbb; border-radius: 6px; padding: 8px 10px; break-inside: avoid; }
.figure .value { display: block; font-size: 1.7em; font-weight: bold; }
.figure .label { color: #444; }
.figure .detail { color: #666; font-size: 0.85em; }
.charts { display: grid; grid-template-columns: 1fr 1fr; gap: 14px 18px; }
.chart-box { margin: 0; break-inside: avoid; min-width: 0; }
.chart-box figcaption { font-weight: bold; margin-bottom: 4px; }
.chart { position: relative; height: 280px; }
.none { color: #444; font-style: italic; }
.empty { font-size: 1.3em; border: 1px solid #bbb; border-radius: 6px; padding: 16px; }
table { border-collapse: collapse; width: 100%; font-size: 0.9em; }
thead { display: table-header-group; }
tr { break-inside: avoid; }
th, td { border-bottom: 1px solid #ccc; padding: 3px 5px; text-align: left;
         vertical-align: top; overflow-wrap: break-word; }
th { background: #eee; white-space: nowrap; }
td.address, td.time { white-space: nowrap; }
code { font-family: "DejaVu Sans Mono", monospace; font-size: 0.92em; }
.more { margin-top: 6px; }
footer { margin-top: 16px; color: #555; font-size: 0.85em; }
@media print {
  body { max-width: none; padding: 0; font-size: 9.5pt; }
  .figures { gap: 6px; }
  .figure .value { font-size: 1.45em; }
  .chart { height: 62mm; }
  /* Drawn for the screen's width: shrunk to the column without distortion until the page's
     script draws them anew for the paper (beforeprint). */
  .chart canvas { max-width: 100% !important; max-height: 100% !important;
                  object-fit: contain; object-position: left top; }
  .charts { gap: 4mm 6mm; }
}
)css";

}  // namespace tq::report
