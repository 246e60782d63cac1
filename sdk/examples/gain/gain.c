/* A gain: "Signal" times "Gain" to "Output", sample by sample.
 *
 * The smallest complete module of the older interface: one module ("getModuleProperties" and
 * "makeModule", index 0), a run-time part and no panel part. It follows the input's state: while
 * the input and the gain are static the output is static too, and once a whole block holds the
 * static result the module lets the host suspend it (MOD_QUERY_SLEEP), so nothing is called
 * until a new value or a stream arrives.
 *
 * Instances are freed at MOD_CLOSE; the host makes some it never opens (one while it registers
 * the module type), so those still alive are freed when the library is unloaded. */
#include <pthread.h>
#include <stdlib.h>

#include "wvm_sdk.h"

WVM_EXPORT_ABI_MARKER;

enum { PIN_SIGNAL, PIN_GAIN, PIN_OUTPUT };
enum { STATE_STATIC = 1, STATE_RUN = 2 }; /* the host's pin states */

typedef struct gain_module {
  wvm_module_struct record; /* first: the host reads it through the pointer it is given */
  struct gain_module* next; /* the library's list of live instances */
  wvm_host_callback host_callback;
  float* signal;
  float* output;
  float gain;
  intptr_t block_size;
  int signal_running;
  intptr_t static_left; /* samples still to write before the output holds its static value */
} gain_module;

/* Instances are made and closed outside the audio thread, possibly by two plug-in instances at
 * once. */
static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
static gain_module* g_instances = NULL;

static void release(gain_module* m) {
  pthread_mutex_lock(&g_lock);
  for (gain_module** link = &g_instances; *link != NULL; link = &(*link)->next) {
    if (*link == m) {
      *link = m->next;
      break;
    }
  }
  pthread_mutex_unlock(&g_lock);
  free(m);
}

__attribute__((destructor)) static void release_all(void) {
  while (g_instances != NULL) release(g_instances);
}

static void announce(gain_module* m, intptr_t state, intptr_t time) {
  m->host_callback(&m->record, HOST_PIN_CHANGED, PIN_OUTPUT, state, (void*)time, 0.0f);
}

static void sub_process(void* module_data, intptr_t buffer_offset, intptr_t sample_count) {
  gain_module* m = (gain_module*)module_data;
  const float* in = m->signal + buffer_offset;
  float* out = m->output + buffer_offset;
  const float gain = m->gain;
  for (intptr_t i = 0; i < sample_count; ++i) out[i] = in[i] * gain;
  if (!m->signal_running) m->static_left -= sample_count;
}

static void event_function(void* module_data, const wvm_event* event) {
  gain_module* m = (gain_module*)module_data;
  if (event->type != WVM_EVENT_PIN) return;
  const intptr_t time = event->time;
  if (event->parm3 == PIN_SIGNAL) m->signal_running = event->parm1 == STATE_RUN;
  if (m->signal_running) {
    announce(m, STATE_RUN, time);
  } else {
    /* A new static value: the output changes once, then holds. */
    m->static_left = m->block_size;
    announce(m, STATE_STATIC, time);
  }
}

static intptr_t dispatcher(wvm_module_struct* record, int32_t opcode, intptr_t index,
                           intptr_t value, void* pointer, float number) {
  gain_module* m = (gain_module*)record;
  (void)number;
  switch (opcode) {
    case MOD_SET_BLOCK_SIZE:
      m->block_size = value;
      return 0;
    case MOD_START:
      m->static_left = m->block_size;
      return 0;
    case MOD_QUERY_SLEEP:
      return !m->signal_running && m->static_left <= 0;
    case MOD_GET_PIN_PROPERTIES: {
      wvm_pin_properties* pin = (wvm_pin_properties*)pointer;
      switch (index) {
        case PIN_SIGNAL:
          pin->variable = &m->signal;
          pin->direction = WVM_DR_IN;
          pin->datatype = WVM_DT_FSAMPLE;
          pin->name = "Signal";
          pin->flags = WVM_PIN_LINEAR_INPUT;
          return 1;
        case PIN_GAIN:
          pin->variable = &m->gain;
          pin->direction = WVM_DR_IN;
          pin->datatype = WVM_DT_FLOAT;
          pin->name = "Gain";
          pin->default_value = "1";
          return 1;
        case PIN_OUTPUT:
          pin->variable = &m->output;
          pin->direction = WVM_DR_OUT;
          pin->datatype = WVM_DT_FSAMPLE;
          pin->name = "Output";
          return 1;
        default:
          return 0;
      }
    }
    case MOD_CLOSE:
      release(m);
      return 0;
    default:
      return 0;
  }
}

WVM_EXPORT intptr_t getModuleProperties(intptr_t index, wvm_module_properties* properties) {
  if (index != 0) return 0;
  properties->name = "Example Gain";
  properties->id = "WvExample Gain";
  properties->file_name = "gain";
  return 1;
}

WVM_EXPORT wvm_module_struct* makeModule(intptr_t index, intptr_t kind,
                                         wvm_host_callback host_callback, void* host) {
  if (index != 0 || kind != WVM_KIND_RUNTIME) return NULL;
  gain_module* m = (gain_module*)calloc(1, sizeof(gain_module));
  if (m == NULL) return NULL;
  m->record.magic = WVM_MAGIC_RUNTIME;
  m->record.dispatcher = &dispatcher;
  m->record.host = host;
  m->record.module_data = m;
  m->record.sub_process = &sub_process;
  m->record.event_function = &event_function;
  m->host_callback = host_callback;
  m->gain = 1.0f;
  m->block_size = 1;
  pthread_mutex_lock(&g_lock);
  m->next = g_instances;
  g_instances = m;
  pthread_mutex_unlock(&g_lock);
  return &m->record;
}
